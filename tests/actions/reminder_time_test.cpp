// The reminder grammar on a pinned time zone: relative and clock times, day words, the
// skipped and doubled hours of daylight saving, the reminder's text and its label.

#include "actions/reminder_time.h"

#include <date/tz.h>
#include <gtest/gtest.h>

namespace tirnel::actions {
namespace {

using namespace std::chrono;

const date::time_zone& zone() { return *date::locate_zone("America/New_York"); }

// A local wall time in the pinned zone, as an instant.
runtime::WallTime at_local(date::year_month_day day, hours h, minutes m = minutes(0), seconds s = seconds(0)) {
  return zone().to_sys(date::local_days(day) + h + m + s, date::choose::earliest);
}

std::string due_local(std::string_view said, runtime::WallTime now) {
  auto due = reminder_due(said, now, zone());
  if (!due) return due.error();
  const auto local = zone().to_local(date::sys_time<milliseconds>(milliseconds(*due)));
  return date::format("%a %F %T", local);
}

constexpr auto kMonday = date::year(2026) / 3 / 2;  // a Monday in winter time

TEST(ReminderDue, ClockTimesAndDayWords) {
  const runtime::WallTime three_pm = at_local(kMonday, hours(15));
  const std::pair<std::string, std::string> cases[] = {
      {"remind me at 4 to call mom", "Mon 2026-03-02 16:00:00.000"},
      {"at 4 am", "Tue 2026-03-03 04:00:00.000"},
      {"at 12 am", "Tue 2026-03-03 00:00:00.000"},
      {"at 12 pm", "Tue 2026-03-03 12:00:00.000"},
      {"at 12", "Tue 2026-03-03 12:00:00.000"},
      {"at 8", "Tue 2026-03-03 08:00:00.000"},
      {"at 7", "Mon 2026-03-02 19:00:00.000"},
      {"tonight at 9", "Mon 2026-03-02 21:00:00.000"},
      {"at 9 in the evening", "Mon 2026-03-02 21:00:00.000"},
      {"at 7 in the morning", "Mon 2026-03-02 19:00:00.000"},
      {"at 5:30pm", "Mon 2026-03-02 17:30:00.000"},
      {"at 5:30 p.m.", "Mon 2026-03-02 17:30:00.000"},
      {"by 5:30 PM!", "Mon 2026-03-02 17:30:00.000"},
      {"at 5:75 or at 6", "Mon 2026-03-02 18:00:00.000"},
      {"at 5: then at six", "Mon 2026-03-02 18:00:00.000"},
      {"at 5:-5 or at 6", "Mon 2026-03-02 18:00:00.000"},
      {"at 5:+-5 or at 6", "Mon 2026-03-02 18:00:00.000"},
      {"at 5:+05", "Mon 2026-03-02 17:05:00.000"},
      {"at 0:30 or at 23:05", "Mon 2026-03-02 23:05:00.000"},
      {"at noon", "Tue 2026-03-03 12:00:00.000"},
      {"tomorrow at noon", "Tue 2026-03-03 12:00:00.000"},
      {"monday", "Mon 2026-03-09 09:00:00.000"},
      {"on friday afternoon", "Fri 2026-03-06 15:00:00.000"},
      {"tonight", "Mon 2026-03-02 19:00:00.000"},
      {"this evening", "Mon 2026-03-02 18:00:00.000"},
      {"today at 8", "Mon 2026-03-02 08:00:00.000"},  // a named day is never moved on
      {"tomorrow in 2 hours", "Mon 2026-03-02 17:00:00.000"},
      {"in twenty minutes", "Mon 2026-03-02 15:20:00.000"},
      {"in 20 mins", "Mon 2026-03-02 15:20:00.000"},
      {"in an hour", "Mon 2026-03-02 16:00:00.000"},
      {"in 2 hrs", "Mon 2026-03-02 17:00:00.000"},
      {"in half an hour", "Mon 2026-03-02 15:30:00.000"},
      {"in 90 seconds", std::string(say_when_text)},
      {"in the morning", std::string(say_when_text)},
      {"remind me", std::string(say_when_text)},
      {"in 5000000000 hours", std::string(too_far_text)},
  };
  for (const auto& [said, due] : cases) EXPECT_EQ(due_local(said, three_pm), due) << said;
}

TEST(ReminderDue, AClockTimeNotLaterTodayIsTomorrow) {
  EXPECT_EQ(due_local("at 4", at_local(kMonday, hours(17))), "Tue 2026-03-03 16:00:00.000");
  EXPECT_EQ(due_local("at 4", at_local(kMonday, hours(16))), "Tue 2026-03-03 16:00:00.000");
  EXPECT_EQ(due_local("at 4", at_local(kMonday, hours(15), minutes(59), seconds(59))), "Mon 2026-03-02 16:00:00.000");
}

TEST(ReminderDue, RelativeTimesKeepTheSeconds) {
  const runtime::WallTime now = at_local(kMonday, hours(10), minutes(0), seconds(42)) + milliseconds(250);
  EXPECT_EQ(due_local("in 5 minutes", now), "Mon 2026-03-02 10:05:42.250");
}

TEST(ReminderDue, DaylightSavingGapFailsAndOverlapTakesTheEarlierInstant) {
  // 2026-03-08 02:00 does not exist in New York; 2026-11-01 01:30 happens twice.
  const runtime::WallTime before_gap = at_local(date::year(2026) / 3 / 7, hours(12));
  EXPECT_EQ(due_local("tomorrow at 2:30 am", before_gap), no_such_time_text);
  const runtime::WallTime before_overlap = at_local(date::year(2026) / 10 / 31, hours(12));
  auto due = reminder_due("tomorrow at 1:30 am", before_overlap, zone());
  ASSERT_TRUE(due) << due.error();
  const auto earlier = zone().to_sys(date::local_days(date::year(2026) / 11 / 1) + hours(1) + minutes(30),
                                     date::choose::earliest);
  EXPECT_EQ(*due, duration_cast<milliseconds>(earlier.time_since_epoch()).count());
}

TEST(ReminderDue, MondayOnAMondayIsAWeekLater) {
  EXPECT_EQ(due_local("monday at 10", at_local(kMonday, hours(8))), "Mon 2026-03-09 10:00:00.000");
}

TEST(SpokenNumbers, DigitsAndWords) {
  const std::pair<std::string, std::optional<std::int64_t>> cases[] = {
      {"20", 20},   {"+5", 5},         {"-3", -3},          {"an", 1},        {"forty-five", 45},
      {"ninety", 90}, {"thirteen", std::nullopt}, {"+-5", std::nullopt}, {"5x", std::nullopt}, {"", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& [word, number] : cases) EXPECT_EQ(parse_spoken_number(word), number) << word;
}

TEST(ReminderWords, PunctuationAroundWordsGoes) {
  using Words = std::vector<std::string>;
  EXPECT_EQ(reminder_words("Remind me, at 5:30 P.M. (please)!"), (Words{"remind", "me", "at", "5:30", "pm", "please"}));
  EXPECT_EQ(reminder_words("\"...\" tom's"), (Words{"tom's"}));
}

TEST(ReminderText, BodyThenMarkersThenDefault) {
  struct Case {
    std::string said;
    std::string body;
    std::string text;
  };
  const Case cases[] = {
      {"remind me to call mom at 5", "", "Call mom"},
      {"remind me about the dentist tomorrow", "", "The dentist"},
      {"remind me about this at 4", "", "Reminder"},
      {"remind me at 4 to water plants!", "", "Water plants"},
      {"remind me to it in 2 hours about the rent", "", "The rent"},
      {"remind me TO Pay \u0130lhan TOMORROW", "", "Pay \u0130lhan"},
      {"remind me \u0130n a bit to pay rent at 5", "", "Pay rent"},  // the cut maps past the longer "İ"
      {"remind me in 5 minutes", "", "Reminder"},
      {"remind me to call at 5", "  buy milk  ", "buy milk"},
  };
  for (const Case& c : cases) EXPECT_EQ(reminder_text(c.said, c.body), c.text) << c.said;
}

TEST(ReminderLabel, TimeTodayWeekdayOtherwise) {
  const runtime::WallTime three_pm = at_local(kMonday, hours(15));
  auto millis = [](runtime::WallTime at) { return duration_cast<milliseconds>(at.time_since_epoch()).count(); };
  EXPECT_EQ(reminder_label(millis(at_local(kMonday, hours(16))), three_pm, zone()), "4:00 PM");
  EXPECT_EQ(reminder_label(millis(at_local(kMonday, hours(0), minutes(5))), three_pm, zone()), "12:05 AM");
  EXPECT_EQ(reminder_label(millis(at_local(date::year(2026) / 3 / 3, hours(9))), three_pm, zone()), "Tue 9:00 AM");
}

}  // namespace
}  // namespace tirnel::actions
