#include <gtest/gtest.h>

#include <fmt/format.h>

#include "json/writer.h"
#include "settings/usage.h"
#include "support/temp_dir.h"

namespace tirnel::settings {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

const std::string kUsageGolden = std::string(TIRNEL_TEST_SOURCE_DIR) + "/settings/golden/usage.json";

Usage golden_usage() {
  Usage usage;
  usage.dictations = 3;
  usage.words = 1042;
  usage.audio_seconds = 12.0;
  usage.transcribe_cost = 0.0315;
  DayStats& first = usage.daily["2025-03-06"];
  first.words = 1000;
  first.dictations = 2;
  first.seconds = 9.0;
  first.kinds = {{"search", 0}, {"other", 1000}};
  first.early = 1000;
  first.commands = 1;
  DayStats& second = usage.daily["2025-03-07"];
  second.words = 42;
  second.dictations = 1;
  second.seconds = 3.0;
  second.night = 42;
  second.meeting_seconds = 1800.5;
  second.thinking_seconds = 60.0;
  usage.unsent = {"2025-03-07"};
  usage.reported = true;
  return usage;
}

Usage read_usage_text(const std::string& text) {
  TempDir dir;
  write_file(dir / "usage.json", text);
  Usage usage = read_usage(dir.path()).record;
  EXPECT_EQ(read_file(dir / "usage.json"), text) << "reading leaves the file as it was";
  return usage;
}

TEST(UsageFile, IsWrittenPrettyInDeclaredOrder) {
  TempDir dir;
  ASSERT_TRUE(write_usage(dir.path(), golden_usage()).ok());
  EXPECT_EQ(read_file(dir / "usage.json"), read_file(kUsageGolden));
}

TEST(UsageFile, ReadsBackWhatWasWritten) {
  TempDir dir;
  write_file(dir / "usage.json", read_file(kUsageGolden));
  EXPECT_EQ(read_usage(dir.path()).record, golden_usage());
}

TEST(UsageFile, TheEmptyRecordIsWrittenWithEveryMember) {
  TempDir dir;
  ASSERT_TRUE(write_usage(dir.path(), Usage{}).ok());
  EXPECT_EQ(read_file(dir / "usage.json"),
            "{\n  \"dictations\": 0,\n  \"words\": 0,\n  \"audio_seconds\": 0.0,\n  \"transcribe_cost\": 0.0,\n"
            "  \"cleanup_cost\": 0.0,\n  \"daily\": {},\n  \"unsent\": [],\n  \"reported\": false\n}");
}

TEST(UsageEvent, CarriesTheCompactForm) {
  Usage usage;
  usage.words = 5;
  usage.daily["2025-03-07"].kinds["other"] = 5;
  EXPECT_EQ(json::to_text(usage),
            R"({"dictations":0,"words":5,"audio_seconds":0.0,"transcribe_cost":0.0,"cleanup_cost":0.0,)"
            R"("daily":{"2025-03-07":{"words":0,"dictations":0,"seconds":0.0,"kinds":{"other":5},"night":0,)"
            R"("early":0,"commands":0,"meeting_seconds":0.0,"thinking_seconds":0.0}},"unsent":[],"reported":false})");
}

TEST(UsageFile, AMissingFileGivesTheEmptyRecordAndCreatesNothing) {
  TempDir dir;
  EXPECT_EQ(read_usage(dir.path()).record, Usage{});
  EXPECT_FALSE(std::filesystem::exists(dir / "usage.json"));
  EXPECT_EQ(read_usage(dir / "missing-folder").record, Usage{});

  std::filesystem::create_directory(dir / "usage.json");
  EXPECT_EQ(read_usage(dir.path()).record, Usage{}) << "a folder in the file's place cannot be read";
}

TEST(UsageFile, AnyFaultGivesTheWholeEmptyRecord) {
  const std::string cases[] = {
      R"({"words": -1, "dictations": 4})",
      R"({"words": 1.5, "dictations": 4})",
      R"({"words": 5.0, "dictations": 4})",
      R"({"words": 5e2, "dictations": 4})",
      R"({"words": 18446744073709551616, "dictations": 4})",
      R"({"dictations": "4"})",
      R"({"dictations": null})",
      R"({"words": 1, "words": 2, "dictations": 4})",
      "\xEF\xBB\xBF{\"dictations\": 4}",
      R"({"dictations": 4} {})",
      R"({"dictations": 4} x)",
      R"({"dictations": 4, "reported": 1})",
      R"({"dictations": 4, "unsent": "2025-03-07"})",
      R"({"dictations": 4, "unsent": [7]})",
      R"({"dictations": 4, "daily": []})",
      R"({"dictations": 4, "daily": {"2025-03-07": {"night": -3}}})",
      R"({"dictations": 4, "daily": {"2025-03-07": {"kinds": {"other": 1.5}}}})",
      R"({"dictations": 4, "daily": {"2025-03-07": {"words": 1, "words": 1}}})",
      R"({"dictations": 4, "audio_seconds": "1"})",
      "{\"dictations\": 4, \"daily\": {\"\xFF\": {}}}",
      R"([4, 5, 1.0, 0.0, 0.0, {}, [], false, 9])",
      R"("usage")",
      "",
      R"({"dictations": 4)",
  };
  for (const auto& text : cases) EXPECT_EQ(read_usage_text(text), Usage{}) << text;
}

TEST(UsageFile, ReadsLeniently) {
  // Whole numbers as floats, unknown members skipped, blanks around the value.
  Usage usage = read_usage_text(" \t\r\n{\"audio_seconds\": 12, \"cleanup_cost\": 1e-3, \"extra\": {\"x\": [1]},"
                          " \"daily\": {\"2025-03-07\": {\"seconds\": 4, \"other\": null}}}\n");
  EXPECT_EQ(usage.audio_seconds, 12.0);
  EXPECT_EQ(usage.cleanup_cost, 0.001);
  EXPECT_EQ(usage.daily.at("2025-03-07").seconds, 4.0);
  EXPECT_EQ(usage.dictations, 0u);
  EXPECT_FALSE(usage.reported);

  TempDir dir;
  ASSERT_TRUE(write_usage(dir.path(), usage).ok());
  EXPECT_EQ(read_file(dir / "usage.json").find("extra"), std::string::npos);
}

TEST(UsageFile, RepeatedDaysKindsAndUnsentDaysTakeTheLastValueOrCountOnce) {
  Usage usage = read_usage_text(R"({"daily": {"2025-03-07": {"words": 1}, "2025-03-07": {"words": 2,
                              "kinds": {"other": 1, "other": 3}}},
                              "unsent": ["2025-03-07", "2025-03-06", "2025-03-07"]})");
  ASSERT_EQ(usage.daily.size(), 1u);
  EXPECT_EQ(usage.daily.at("2025-03-07").words, 2u);
  EXPECT_EQ(usage.daily.at("2025-03-07").kinds.at("other"), 3u);
  EXPECT_EQ(usage.unsent, (std::set<std::string>{"2025-03-06", "2025-03-07"}));
}

TEST(UsageFile, AnArrayIsReadByPositionWithTrailingValuesMissing) {
  Usage usage = read_usage_text(R"([4, 50, 3.5, 0.25, 0.5, {"2025-03-07": [50, 4]}, ["2025-03-07"]])");
  EXPECT_EQ(usage.dictations, 4u);
  EXPECT_EQ(usage.words, 50u);
  EXPECT_EQ(usage.audio_seconds, 3.5);
  EXPECT_EQ(usage.transcribe_cost, 0.25);
  EXPECT_EQ(usage.cleanup_cost, 0.5);
  EXPECT_EQ(usage.daily.at("2025-03-07").words, 50u);
  EXPECT_EQ(usage.daily.at("2025-03-07").dictations, 4u);
  EXPECT_EQ(usage.unsent.size(), 1u);
  EXPECT_FALSE(usage.reported);
}

TEST(UsageFile, MoreThanFourHundredDaysAreReadWhole) {
  std::string text = R"({"daily": {)";
  for (int i = 0; i < 450; ++i) text += fmt::format(R"({}"{:04}-01-01": {{}})", i ? "," : "", 1500 + i);
  Usage usage = read_usage_text(text + "}}");
  EXPECT_EQ(usage.daily.size(), 450u);
}

TEST(UsageFile, AFailedWriteReportsTheSystemsReason) {
  TempDir dir;
  auto status = write_usage(dir / "missing-folder", Usage{});
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.error().find("No such file or directory"), std::string::npos) << status.error();
}

}  // namespace
}  // namespace tirnel::settings
