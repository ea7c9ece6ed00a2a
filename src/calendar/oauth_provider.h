#pragma once
// The sign-in settings of the two OAuth calendar providers.

#include <optional>
#include <string>
#include <string_view>

namespace tirnel::calendar {

struct OAuthProvider {
  std::string name;  // "google" or "microsoft"
  std::string auth_url;
  std::string token_url;
  std::string client_id;
  std::string scope;         // scopes separated by single blanks
  std::string extra_params;  // appended to the authorisation address after its query
  std::optional<std::string> client_secret;
  std::string redirect_host;  // of the loopback redirect address the provider accepts
};

// The provider named exactly `name`, when this build can sign in to it: its client id and
// the addresses its sign-in uses are set (not blank).
std::optional<OAuthProvider> oauth_provider(std::string_view name);

}  // namespace tirnel::calendar
