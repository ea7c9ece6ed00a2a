/*
 * Gives the sign-in settings for a provider name, put together from the build's settings, or none
 * when the name is unknown or the build lacks a setting the sign-in needs. Each known name first
 * checks its API base, then fills in the provider; one check at the end covers the fields both
 * share.
 */
#include "calendar/oauth_provider.h"

#include "calendar/build_settings.h"
#include "text/text.h"

namespace tirnel::calendar {
namespace {

// A setting made only of blanks counts as missing.
bool blank(std::string_view text) { return text::trim(text).empty(); }

}  // namespace

std::optional<OAuthProvider> oauth_provider(std::string_view name) {
  OAuthProvider provider;
  if (name == "google") {
    const std::string api_base = google_api_base();
    if (blank(api_base)) return std::nullopt;
    provider = {"google",
                google_auth_url(),
                google_token_url(),
                google_client_id(),
                "openid email " + api_base + "/auth/calendar.events",
                "&access_type=offline&prompt=consent",
                std::nullopt,
                "127.0.0.1"};
    // Unlike the other settings, a blank secret doesn't rule the provider out; the field just
    // stays unset.
    if (std::string secret = google_client_secret(); !blank(secret)) provider.client_secret = std::move(secret);
  } else if (name == "microsoft") {
    // The e-mail address of the account comes from Graph.
    if (blank(graph_base())) return std::nullopt;
    provider = {"microsoft",
                microsoft_auth_url(),
                microsoft_token_url(),
                microsoft_client_id(),
                "offline_access User.Read Calendars.ReadWrite",
                "&prompt=select_account",
                std::nullopt,
                "localhost"};
  } else {
    return std::nullopt;
  }
  if (blank(provider.client_id) || blank(provider.auth_url) || blank(provider.token_url)) return std::nullopt;
  return provider;
}

}  // namespace tirnel::calendar
