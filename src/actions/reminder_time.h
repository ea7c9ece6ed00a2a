#pragma once
// When a spoken reminder is due and what it says: "remind me at 4 to call mom" is due at
// 16:00 (today, or tomorrow once 16:00 has passed) with the text "Call mom". The time is
// read with a small English grammar on the PC's clock and time zone.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/clock.h"
#include "runtime/error.h"

namespace date {
class time_zone;
}

namespace tirnel::actions {

inline constexpr std::string_view say_when_text = "Say when, like \"in 20 minutes\" or \"at 4\".";
inline constexpr std::string_view no_such_time_text = "That time doesn't exist here.";
inline constexpr std::string_view too_far_text = "That time is too far away.";

// A decimal number ("+5", "-3", "20") or one of the number words ("an", "forty-five").
std::optional<std::int64_t> parse_spoken_number(std::string_view word);

// The words the time grammar reads: lower case, "a.m."/"p.m." as "am"/"pm", without the
// punctuation around them.
std::vector<std::string> reminder_words(std::string_view said);

// The instant (ms since the Unix epoch) that `said` names, at `now` in `zone`. A wall time
// that the zone skips fails; one it has twice is the earlier.
runtime::Result<std::int64_t> reminder_due(std::string_view said, runtime::WallTime now, const date::time_zone& zone);

// The text the reminder shows: the body when there is one, else what follows " to ",
// " about " or " that " up to the time words, else "Reminder".
std::string reminder_text(std::string_view said, std::string_view body);

// "4:00 PM" on the day of `now`, "Tue 9:00 AM" on another day.
std::string reminder_label(std::int64_t due, runtime::WallTime now, const date::time_zone& zone);

}  // namespace tirnel::actions
