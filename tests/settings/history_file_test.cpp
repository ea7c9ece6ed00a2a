#include <gtest/gtest.h>

#include <fmt/format.h>

#include "json/writer.h"
#include "settings/history.h"
#include "support/temp_dir.h"

namespace tirnel::settings {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

const std::string kGolden = std::string(TIRNEL_TEST_SOURCE_DIR) + "/settings/golden/history.json";

History golden_history() {
  return {
      {1741334400000, "Slack", "Sounds good, see you at 3.", "sounds good see you at three", "dictation", 6, 0.0021},
      {1741330800000, "Notepad", "Line one\nLine \"two\"", "", "command", 0, 0.0},
  };
}

History read_text(const std::string& text) {
  TempDir dir;
  write_file(dir / "history.json", text);
  return read_history(dir.path()).record;
}

TEST(HistoryFile, IsWrittenPrettyInDeclaredOrderAndReadsBack) {
  TempDir dir;
  ASSERT_TRUE(write_history(dir.path(), golden_history()).ok());
  EXPECT_EQ(read_file(dir / "history.json"), read_file(kGolden));
  EXPECT_EQ(read_history(dir.path()).record, golden_history());
}

TEST(HistoryFile, AnEmptyListIsWrittenAsBrackets) {
  TempDir dir;
  ASSERT_TRUE(write_history(dir.path(), {}).ok());
  EXPECT_EQ(read_file(dir / "history.json"), "[]");
}

TEST(HistoryItemEvent, CarriesOneItemInTheCompactForm) {
  EXPECT_EQ(json::to_text(HistoryItem{7, "Mail", "Hi.", "hi", "dictation", 1, 0.5}),
            R"({"at":7,"app":"Mail","text":"Hi.","raw":"hi","kind":"dictation","words":1,"cost":0.5})");
}

TEST(HistoryFile, AMissingFileGivesTheEmptyListAndCreatesNothing) {
  TempDir dir;
  EXPECT_TRUE(read_history(dir.path()).record.empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "history.json"));
}

TEST(HistoryFile, OneBadItemLosesTheWholeFile) {
  const std::string good = R"({"at": 1, "app": "a", "text": "t", "words": 1, "cost": 0.5})";
  const std::string cases[] = {
      R"({"at": 1, "app": "a", "text": "t", "words": 1})",
      R"({"app": "a", "text": "t", "words": 1, "cost": 0})",
      R"({"at": 1, "app": "a", "text": "t", "words": 2.0, "cost": 0})",
      R"({"at": -1, "app": "a", "text": "t", "words": 2, "cost": 0})",
      R"({"at": 1, "app": null, "text": "t", "words": 1, "cost": 0})",
      R"({"at": 1, "app": "a", "text": "t", "raw": null, "words": 1, "cost": 0})",
      R"({"at": 1, "app": "a", "text": "t", "words": 1, "cost": "0"})",
      R"({"at": 1, "at": 2, "app": "a", "text": "t", "words": 1, "cost": 0})",
      R"([1, "a", "t", "r", "k"])",
      R"([1, "a", "t", "r", "k", 1, 0.0, "extra"])",
      R"("item")",
  };
  for (const auto& bad : cases) {
    EXPECT_TRUE(read_text("[" + good + ", " + bad + "]").empty()) << bad;
  }
  const std::string files[] = {good, "{}", "\xEF\xBB\xBF[" + good + "]", "[" + good + "] []",
                               "[{\"at\": 1, \"app\": \"\xC3\", \"text\": \"t\", \"words\": 1, \"cost\": 0}]"};
  for (const auto& text : files) EXPECT_TRUE(read_text(text).empty()) << text;
}

TEST(HistoryFile, MissingRawAndKindReadAsEmptyAndAreWrittenBack) {
  History history = read_text(R"([{"cost": 1, "words": 3, "text": "t", "app": "a", "at": 9, "other": [1]},
                                  [8, "b", "u", "r", "command", 4, 0.5]])");
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0], (HistoryItem{9, "a", "t", "", "", 3, 1.0}));
  EXPECT_EQ(history[1], (HistoryItem{8, "b", "u", "r", "command", 4, 0.5}));

  TempDir dir;
  ASSERT_TRUE(write_history(dir.path(), history).ok());
  EXPECT_NE(read_file(dir / "history.json").find("\"raw\": \"\",\n    \"kind\": \"\","), std::string::npos);
}

TEST(HistoryFile, KeepsAllItemsInTheFilesOrder) {
  std::string text = "[";
  for (int i = 0; i < 150; ++i) {
    text += fmt::format(R"({}{{"at": {}, "app": "", "text": "", "words": 0, "cost": 0}})", i ? "," : "", i);
  }
  History history = read_text(text + "]");
  ASSERT_EQ(history.size(), 150u);
  EXPECT_EQ(history.front().at, 0u);
  EXPECT_EQ(history.back().at, 149u);
}

}  // namespace
}  // namespace tirnel::settings
