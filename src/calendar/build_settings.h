#pragma once
// The addresses and client settings of the calendar services, fixed when the program is
// built and empty unless the build names them; each can be replaced through the environment
// variable of the same name (tests point them at their local peers). A service whose settings
// are empty is not available in this build.

#include <string>
#include <string_view>

namespace tirnel::calendar {

// What connecting a service this build has no settings for answers.
inline constexpr std::string_view kCalendarNotBuiltIn = "This calendar isn't available in this version of Tirnel yet.";

std::string google_client_id();
std::string google_client_secret();
std::string google_auth_url();
std::string google_token_url();
// Google's API host ("https://host"), whose calendar-events scope the sign-in asks for.
std::string google_api_base();

std::string microsoft_client_id();
std::string microsoft_auth_url();
std::string microsoft_token_url();
// Microsoft Graph's host ("https://host"), to which "/v1.0/..." paths are appended.
std::string graph_base();

// The iCloud CalDAV server's root, https with no path.
std::string icloud_root();

}  // namespace tirnel::calendar
