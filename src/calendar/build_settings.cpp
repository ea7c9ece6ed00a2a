#include "calendar/build_settings.h"

#include <cstdlib>

namespace tirnel::calendar {
namespace {

std::string setting(const char* name, const char* built) {
  const char* override_value = std::getenv(name);
  if (override_value != nullptr && override_value[0] != '\0') return override_value;
  return built;
}

}  // namespace

std::string google_client_id() { return setting("TIRNEL_GOOGLE_CLIENT_ID", TIRNEL_GOOGLE_CLIENT_ID); }
std::string google_client_secret() { return setting("TIRNEL_GOOGLE_CLIENT_SECRET", TIRNEL_GOOGLE_CLIENT_SECRET); }
std::string google_auth_url() { return setting("TIRNEL_GOOGLE_AUTH_URL", TIRNEL_GOOGLE_AUTH_URL); }
std::string google_token_url() { return setting("TIRNEL_GOOGLE_TOKEN_URL", TIRNEL_GOOGLE_TOKEN_URL); }
std::string google_api_base() { return setting("TIRNEL_GOOGLE_API_BASE", TIRNEL_GOOGLE_API_BASE); }
std::string microsoft_client_id() { return setting("TIRNEL_MICROSOFT_CLIENT_ID", TIRNEL_MICROSOFT_CLIENT_ID); }
std::string microsoft_auth_url() { return setting("TIRNEL_MICROSOFT_AUTH_URL", TIRNEL_MICROSOFT_AUTH_URL); }
std::string microsoft_token_url() { return setting("TIRNEL_MICROSOFT_TOKEN_URL", TIRNEL_MICROSOFT_TOKEN_URL); }
std::string graph_base() { return setting("TIRNEL_GRAPH_BASE", TIRNEL_GRAPH_BASE); }
std::string icloud_root() { return setting("TIRNEL_ICLOUD_ROOT", TIRNEL_ICLOUD_ROOT); }

}  // namespace tirnel::calendar
