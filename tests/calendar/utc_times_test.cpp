// The UTC time texts of the calendar services' queries and events.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "calendar/utc_times.h"

namespace tirnel::calendar {
namespace {

// Milliseconds since 1970: midnight of that day is 1736899200000, and 13 h 30 min add 48600000.
constexpr std::int64_t jan_15_2025_13_30 = 1736947800000;

TEST(UtcTexts, WriteTheSecondOfAnInstantOrNothingOutsideFourDigitYears) {
  struct Case {
    std::int64_t millis;
    const char* utc;
    const char* caldav;
  };
  // What lies below a second is dropped downwards, not towards zero: 999 ms past 13:30:00 still
  // reads 13:30:00, and -1 reads 23:59:59 on the last day of 1969. The years 0000 and 9999 are
  // tried at their first and last millisecond; one millisecond further out gives empty text, and
  // so do the extremes of the integer, where date arithmetic could overflow.
  const Case cases[] = {
      {jan_15_2025_13_30, "2025-01-15T13:30:00Z", "20250115T133000Z"},
      {jan_15_2025_13_30 + 999, "2025-01-15T13:30:00Z", "20250115T133000Z"},
      {0, "1970-01-01T00:00:00Z", "19700101T000000Z"},
      {-1, "1969-12-31T23:59:59Z", "19691231T235959Z"},
      {-62167219200000, "0000-01-01T00:00:00Z", "00000101T000000Z"},
      {253402300799999, "9999-12-31T23:59:59Z", "99991231T235959Z"},
      {253402300800000, "", ""},
      {-62167219200001, "", ""},
      {std::numeric_limits<std::int64_t>::max(), "", ""},
      {std::numeric_limits<std::int64_t>::min(), "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utc_text(c.millis), c.utc) << c.millis;
    EXPECT_EQ(caldav_time(c.millis), c.caldav) << c.millis;
  }
}

TEST(ParseRfc3339, ReadsGoogleTimesWithTheirOffsetAndFraction) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> millis;
  };
  // The offset is taken away from the written time: 14:30 at +01:00 and 08:00 at -05:30 are both
  // 13:30 UTC. Digits past the millisecond are cut, so .123999 adds 123, not 124. Without seconds
  // or an offset there is no value, nor for a day or an hour that does not exist.
  const Case cases[] = {
      {"2025-01-15T13:30:00Z", jan_15_2025_13_30},
      {"2025-01-15t13:30:00z", jan_15_2025_13_30},
      {"2025-01-15 13:30:00Z", jan_15_2025_13_30},
      {"2025-01-15T14:30:00+01:00", jan_15_2025_13_30},
      {"2025-01-15T08:00:00-05:30", jan_15_2025_13_30},
      {"2025-01-15T13:30:00.25Z", jan_15_2025_13_30 + 250},
      {"2025-01-15T13:30:00.123999+00:00", jan_15_2025_13_30 + 123},
      {"2025-01-15", std::nullopt},  // an all-day event's date
      {"2025-01-15T13:30:00", std::nullopt},
      {"2025-01-15T13:30Z", std::nullopt},
      {"2025-01-15T13:30:00.Z", std::nullopt},
      {"2025-01-15T13:30:00+0100", std::nullopt},
      {"2025-02-30T13:30:00Z", std::nullopt},
      {"2025-01-15T24:00:00Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_rfc3339(c.text), c.millis) << c.text;
}

TEST(ParseGraphTime, ReadsWhatComesBeforeTheFractionAsUtc) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> millis;
  };
  // The fraction is cut, not rounded: .9999999 does not move the time on to the next second. What
  // is left must be a full date and time without a zone letter.
  const Case cases[] = {
      {"2025-03-01T09:00:00.0000000", 1740819600000},
      {"2025-03-01T09:00:00", 1740819600000},
      {"2025-03-01T09:00:00.9999999", 1740819600000},
      {"2025-03-01T09:00:00Z", std::nullopt},
      {"2025-03-01", std::nullopt},
      {"1 March 2025", std::nullopt},
      {".0000000", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_graph_time(c.text), c.millis) << c.text;
}

TEST(ParseIcsTime, ReadsADateTimeAsUtcAndNoDateAlone) {
  struct Case {
    const char* value;
    std::optional<std::int64_t> millis;
  };
  // No Z, one or two give the same instant, but a numeric offset is refused: ignoring it would put
  // the time an hour off.
  const Case cases[] = {
      {"20250115T133000Z", jan_15_2025_13_30},
      {"20250115T133000", jan_15_2025_13_30},
      {"20250115T133000ZZ", jan_15_2025_13_30},
      {"20250115", std::nullopt},
      {"20250115T1330", std::nullopt},
      {"20250115T133000+0100", std::nullopt},
      {"2025-01-15T13:30:00Z", std::nullopt},
      {"20251315T133000Z", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_ics_time(c.value), c.millis) << c.value;
}

}  // namespace
}  // namespace tirnel::calendar
