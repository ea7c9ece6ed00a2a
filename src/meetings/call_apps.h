#pragma once
// Recognising calling apps and browsers by their executable names, and meeting services by a
// window or tab title.

#include <optional>
#include <string>
#include <string_view>

namespace tirnel::meetings {

struct CallApp {
  std::string_view display_name;
  bool browser = false;
};

// The first row of the table that the executable name matches, compared lower-cased. A
// Windows name ("zoom.exe") and a Linux name ("zoom") match only the same whole name; a
// bundle prefix ("us.zoom.") matches every name that starts with it.
std::optional<CallApp> match_call_app(std::string_view executable);

// The meeting service a window or tab title names ("Google Meet", "Teams", ...), if any.
std::optional<std::string> meeting_app_name(std::string_view title);

// The service the keyword table finds in a tab's name, if any.
std::optional<std::string> tab_keyword_service(std::string_view tab_name);

}  // namespace tirnel::meetings
