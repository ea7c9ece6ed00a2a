#pragma once
// Meeting join links: which addresses open a call of a known meeting service, and the first
// such address in free text (an event's location or description).

#include <optional>
#include <string>
#include <string_view>

namespace tirnel::calendar {

// An https address of Zoom ("/j/..." meetings, not personal rooms), Teams ("/l/meetup-join"),
// Google Meet (a meeting code) or Webex, the host compared in lower case.
bool is_meeting_link(std::string_view url);

// The meeting link `url`, rebuilt from the parts it was judged by, as it is to be opened; none
// when it is no meeting link.
std::optional<std::string> meeting_link(std::string_view url);

// The first piece of `text` between white space, quotes and angle brackets that is a meeting
// link once the sentence punctuation after it (",.);") is taken off.
std::optional<std::string> find_join_link(std::string_view text);

}  // namespace tirnel::calendar
