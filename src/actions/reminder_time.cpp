#include "actions/reminder_time.h"

#include <date/date.h>
#include <date/tz.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

#include "actions/action_texts.h"
#include "text/characters.h"
#include "text/lower_cased.h"
#include "text/text.h"

namespace tirnel::actions {
namespace {

using namespace std::chrono_literals;
using LocalTime = date::local_time<std::chrono::nanoseconds>;

constexpr std::array<std::pair<std::string_view, std::int64_t>, 22> kNumberWords = {{
    {"a", 1},      {"an", 1},       {"one", 1},    {"two", 2},     {"three", 3},   {"four", 4},
    {"five", 5},   {"six", 6},      {"seven", 7},  {"eight", 8},   {"nine", 9},    {"ten", 10},
    {"eleven", 11}, {"twelve", 12}, {"fifteen", 15}, {"twenty", 20}, {"thirty", 30}, {"forty", 40},
    {"forty-five", 45}, {"fifty", 50}, {"sixty", 60}, {"ninety", 90},
}};

constexpr std::array<std::string_view, 7> kWeekdays = {"sunday",   "monday", "tuesday", "wednesday",
                                                       "thursday", "friday", "saturday"};
constexpr std::array<std::string_view, 7> kShortWeekdays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

constexpr std::array<std::string_view, 3> kTextMarkers = {" to ", " about ", " that "};
constexpr std::array<std::string_view, 11> kTimePhrases = {
    " at ",          " in ",          " tomorrow",      " tonight",         " on monday",   " on tuesday",
    " on wednesday", " on thursday",  " on friday",     " this afternoon",  " this evening"};

// Keeps the grammar's sums inside what the clock can hold (about 290 years either way).
constexpr std::int64_t kMostMinutesAhead = 100LL * 366 * 24 * 60;

bool is_word_character(char32_t c) {
  return text::is_alphanumeric(c) || c == U'\'' || c == U'-' || c == U'.' || c == U':' || c == U'@';
}

bool begins_with(const std::vector<std::string>& words, std::size_t at, std::string_view prefix) {
  return at < words.size() && words[at].starts_with(prefix);
}

struct ClockTime {
  int hours = 0;
  int minutes = 0;
};

// Plain decimal digits with an optional leading "+".
std::optional<int> plain_number(std::string_view digits) {
  if (digits.starts_with('+')) digits.remove_prefix(1);
  // from_chars would take a minus sign too.
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
  int value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// The clock time of "at"/"by" at `at`, or none when it does not read as one.
std::optional<ClockTime> clock_after(const std::vector<std::string>& words, std::size_t at, bool evening) {
  std::string number = at + 1 < words.size() ? words[at + 1] : std::string();
  std::string day_half;
  if (number.size() >= 2 && (number.ends_with("am") || number.ends_with("pm"))) {
    day_half = number.substr(number.size() - 2);
    number.resize(number.size() - 2);
  } else if (at + 2 < words.size() && words[at + 2].size() == 2) {
    day_half = words[at + 2];
  }
  ClockTime time;
  if (const std::size_t colon = number.find(':'); colon != std::string::npos) {
    const std::optional<int> hours = plain_number(std::string_view(number).substr(0, colon));
    const std::optional<int> minutes = plain_number(std::string_view(number).substr(colon + 1));
    if (!hours || !minutes || *minutes >= 60) return std::nullopt;
    time = {*hours, *minutes};
  } else {
    const std::optional<std::int64_t> hours = parse_spoken_number(number);
    if (!hours || *hours < 1 || *hours > 23) return std::nullopt;
    time.hours = static_cast<int>(*hours);
  }
  if (time.hours < 1 || time.hours > 23) return std::nullopt;
  if (day_half == "pm") {
    if (time.hours < 12) time.hours += 12;
  } else if (day_half == "am") {
    if (time.hours == 12) time.hours = 0;
  } else if (time.hours <= 7 || (time.hours <= 11 && evening)) {
    time.hours += 12;
  }
  return time;
}

// "in 20 minutes", "in an hour", "in half an hour": the minutes ahead.
std::optional<std::int64_t> relative_minutes(const std::vector<std::string>& words) {
  for (std::size_t at = 0; at < words.size(); ++at) {
    if (words[at] != "in") continue;
    if (at + 1 < words.size() && words[at + 1] == "half" && begins_with(words, at + 3, "hour")) return 30;
    if (at + 2 >= words.size()) continue;
    const std::optional<std::int64_t> amount = parse_spoken_number(words[at + 1]);
    if (!amount) continue;
    if (words[at + 2].starts_with("min")) return *amount;
    if (words[at + 2].starts_with("hour") || words[at + 2].starts_with("hr")) {
      // Clamped so that the product cannot overflow; anything this far fails later.
      return std::clamp(*amount, -kMostMinutesAhead, kMostMinutesAhead) * 60;
    }
  }
  return std::nullopt;
}

struct DayWords {
  std::optional<date::local_days> day;
  int default_hour = 9;
  bool evening = false;
};

DayWords read_day_words(const std::vector<std::string>& words, date::local_days today) {
  DayWords state;
  const date::weekday this_weekday(today);
  for (std::size_t at = 0; at < words.size(); ++at) {
    const std::string& word = words[at];
    if (word == "today") {
      state.day = today;
    } else if (word == "tomorrow") {
      state.day = today + date::days(1);
    } else if (word == "tonight") {
      if (!state.day) state.day = today;
      state.default_hour = 19;
      state.evening = true;
    } else if (word == "morning") {
      state.default_hour = 9;
    } else if (word == "afternoon") {
      state.default_hour = 15;
      state.evening = true;
    } else if (word == "evening") {
      state.default_hour = 18;
      state.evening = true;
    } else if (word == "this") {
      if (at + 1 < words.size() &&
          (words[at + 1] == "morning" || words[at + 1] == "afternoon" || words[at + 1] == "evening") && !state.day) {
        state.day = today;
      }
    } else {
      for (unsigned index = 0; index < kWeekdays.size(); ++index) {
        if (word != kWeekdays[index]) continue;
        const date::days ahead = date::weekday(index) - this_weekday;
        state.day = today + (ahead.count() == 0 ? date::days(7) : ahead);
      }
    }
  }
  return state;
}

std::optional<ClockTime> read_clock_time(const std::vector<std::string>& words, bool evening) {
  for (std::size_t at = 0; at < words.size(); ++at) {
    if (words[at] == "noon") return ClockTime{12, 0};
    if (words[at] != "at" && words[at] != "by") continue;
    if (std::optional<ClockTime> time = clock_after(words, at, evening)) return time;
  }
  return std::nullopt;
}

runtime::Result<LocalTime> wall_time(const std::vector<std::string>& words, LocalTime now) {
  if (std::optional<std::int64_t> minutes = relative_minutes(words)) {
    if (*minutes > kMostMinutesAhead || *minutes < -kMostMinutesAhead) return runtime::fail(std::string(too_far_text));
    return now + std::chrono::minutes(*minutes);
  }
  const date::local_days today = date::floor<date::days>(now);
  const DayWords days = read_day_words(words, today);
  const std::optional<ClockTime> clock = read_clock_time(words, days.evening);
  if (clock) {
    const auto time_of_day = std::chrono::hours(clock->hours) + std::chrono::minutes(clock->minutes);
    date::local_days day = today;
    if (days.day) {
      day = *days.day;
    } else if (time_of_day <= date::floor<std::chrono::seconds>(now - today)) {
      day = today + date::days(1);
    }
    return LocalTime(day + time_of_day);
  }
  if (days.day) return LocalTime(*days.day + std::chrono::hours(days.default_hour));
  return runtime::fail(std::string(say_when_text));
}

std::int64_t millis(std::chrono::system_clock::time_point at) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

// What follows `marker` in `said`, up to the first time phrase; empty when nothing usable.
std::string text_after(std::string_view said, std::string_view marker) {
  const text::LowerCased lowered(said);
  const std::size_t found = lowered.lower().find(marker);
  if (found == std::string::npos) return {};
  const text::LowerCased rest(lowered.after(found + marker.size()));
  std::size_t cut = rest.lower().size();
  for (std::string_view phrase : kTimePhrases) cut = std::min(cut, rest.lower().find(phrase));
  const std::string_view kept = without_end_marks(rest.before(cut));
  const std::string lower = text::to_lower(kept);
  if (kept.empty() || lower == "it" || lower == "this" || lower == "that") return {};
  return capitalize_first(kept);
}

}  // namespace

std::optional<std::int64_t> parse_spoken_number(std::string_view word) {
  const bool plus = word.starts_with('+');
  const std::string_view digits = plus ? word.substr(1) : word;
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (!(plus && digits.starts_with('-')) && error == std::errc() && end == digits.data() + digits.size()) {
    return value;
  }
  for (const auto& [name, number] : kNumberWords) {
    if (name == word) return number;
  }
  return std::nullopt;
}

std::vector<std::string> reminder_words(std::string_view said) {
  const std::string lowered =
      text::replace_all(text::replace_all(text::to_lower(said), "a.m.", "am"), "p.m.", "pm");
  std::vector<std::string> words;
  for (std::string_view piece : text::split_white_space(lowered)) {
    piece = text::drop_start_while(piece, [](char32_t c) { return !is_word_character(c); });
    piece = text::drop_end_while(piece, [](char32_t c) { return !is_word_character(c); });
    piece = text::drop_end_while(piece, [](char32_t c) { return c == U'.'; });
    if (!piece.empty()) words.emplace_back(piece);
  }
  return words;
}

runtime::Result<std::int64_t> reminder_due(std::string_view said, runtime::WallTime now, const date::time_zone& zone) {
  const auto now_local = zone.to_local(now);
  auto wall = wall_time(reminder_words(said), LocalTime(now_local.time_since_epoch()));
  if (!wall) return runtime::fail(wall.take_error());
  const auto seconds = date::floor<std::chrono::seconds>(*wall);
  const date::local_info info = zone.get_info(seconds);
  if (info.result == date::local_info::nonexistent) return runtime::fail(std::string(no_such_time_text));
  // Ambiguous: the first of the two offsets is the earlier instant.
  const auto instant = date::sys_time<std::chrono::nanoseconds>((*wall - info.first.offset).time_since_epoch());
  return millis(instant);
}

std::string reminder_text(std::string_view said, std::string_view body) {
  if (const std::string_view trimmed = text::trim(body); !trimmed.empty()) return std::string(trimmed);
  for (std::string_view marker : kTextMarkers) {
    if (std::string found = text_after(said, marker); !found.empty()) return found;
  }
  return "Reminder";
}

std::string reminder_label(std::int64_t due, runtime::WallTime now, const date::time_zone& zone) {
  const auto due_local = zone.to_local(date::sys_time<std::chrono::milliseconds>(std::chrono::milliseconds(due)));
  const auto now_local = zone.to_local(now);
  const date::local_days due_day = date::floor<date::days>(due_local);
  const date::hh_mm_ss clock(date::floor<std::chrono::minutes>(due_local - due_day));
  const long hours = clock.hours().count();
  const std::string time = fmt::format("{}:{:02} {}", hours % 12 == 0 ? 12 : hours % 12, clock.minutes().count(),
                                       hours < 12 ? "AM" : "PM");
  if (due_day == date::floor<date::days>(now_local)) return time;
  return fmt::format("{} {}", kShortWeekdays[date::weekday(due_day).c_encoding()], time);
}

}  // namespace tirnel::actions
