#include <gtest/gtest.h>

#include <filesystem>

#include "cloud/cloud_fixture.h"
#include "json/writer.h"
#include "notes/markdown_export.h"
#include "notes/note_record.h"
#include "notes/store.h"
#include "platform/user_folders.h"
#include "platform_fake/fake_user_folders.h"
#include "runtime/virtual_clock.h"
#include "shell/paths.h"
#include "support/address_space.h"
#include "support/command_app.h"
#include "support/temp_dir.h"

namespace tirnel::notes {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

// 2025-03-07 14:05:30 in Berlin (UTC+1).
constexpr std::uint64_t kMarch7 = 1741352730000;

Line export_line(const char* who, const char* text, std::optional<std::uint32_t> speaker = std::nullopt) {
  return Line{who, text, 0, speaker};
}

Note full_note() {
  Note note;
  note.id = kMarch7;
  note.title = "Weekly sync: plan/next?";
  note.notes = "\n  ## Summary\n\n- Budget agreed\n\u3000";
  note.context = {{"attendees", "Bo"}, {"typed", "  ask Bo about slides\n"}, {"event", ""}};
  note.asks = {{"What was decided? ", "\n\nThe budget.\n\n", 1, 0.0}, {"Who follows up?", "Bo", 2, 0.0}};
  note.lines = {export_line("me", "Hello there", 3), export_line("them", "Hi"), export_line("them", "First line\nsecond line", 2)};
  return note;
}

class Export : public ::testing::Test {
 protected:
  cloud::ScopedEnv zone{"TZ", "Europe/Berlin"};
};

// A note file that memory cannot hold for the moment stops the export of all notes, rather than
// being left out of a count that looks whole.
TEST_F(Export, ANoteThatCantBeReadForNowStopsTheExportOfAll) {
  if (!testing::address_space_caps_work()) GTEST_SKIP() << "a sanitizer's allocator needs more room than the cap";
  testing::TempDir data;
  fs::create_directories(data / "notes");
  testing::write_file(data / "notes" / "1.json", tirnel::json::to_text(full_note()));
  // Sparse: its size tells the reader to make room for all of it, which the cap refuses.
  testing::write_file(data / "notes" / "2.json", "");
  fs::resize_file(data / "notes" / "2.json", std::size_t{200} << 20);
  const std::string said = testing::run_with_headroom(std::size_t{64} << 20, [&] {
    const auto exported = export_all_notes(data / "notes", data / "out", runtime::WallTime(std::chrono::milliseconds(kMarch7)),
                                           std::nullopt);
    return exported ? "exported " + std::to_string(exported->count) : exported.error();
  });
  EXPECT_EQ(said, "Cannot allocate memory");
}

TEST_F(Export, AFullNoteGivesTheGoldenFile) {
  const MarkdownFile file = write_markdown(full_note());
  EXPECT_EQ(file.name, "2025-03-07 1405 Weekly sync plannext.md");
  EXPECT_EQ(file.text, read_file(fs::path(TIRNEL_TEST_SOURCE_DIR) / "notes/fixtures/export_full.md"));
}

TEST_F(Export, SectionsWithoutContentAreLeftOut) {
  Note bare;
  bare.id = kMarch7;
  EXPECT_EQ(write_markdown(bare).text, "\n\n---\n\n## Transcript\n\n\n");
  bare.context = {{"typed", " \n\t"}};
  bare.notes = " ";
  EXPECT_EQ(write_markdown(bare).text, "\n\n---\n\n## Transcript\n\n\n");
  bare.context = {{"typed", 5}};
  bare.lines = {export_line("me", "a")};
  EXPECT_EQ(write_markdown(bare).text, "\n\n---\n\n## Transcript\n\nMe: a\n");
}

TEST_F(Export, FileNamesKeepLettersDigitsBlanksHyphensAndLowLinesOnly) {
  struct Case {
    std::uint64_t id;
    const char* title;
    const char* name;
  };
  const Case cases[] = {
      {kMarch7, "Q1: plan/next? v2.0", "2025-03-07 1405 Q1 plannext v20.md"},
      {kMarch7, "  Café über – 東京 Ωμέγα ", "2025-03-07 1405 Café über  東京 Ωμέγα.md"},
      {kMarch7, "a_b-c  d", "2025-03-07 1405 a_b-c  d.md"},
      {kMarch7, "", "2025-03-07 1405 .md"},
      {kMarch7, ":/?.*<>|\\\"", "2025-03-07 1405 .md"},
      {kMarch7, "٣ apples ½", "2025-03-07 1405 ٣ apples ½.md"},
      {0, "Epoch", "1970-01-01 0100 Epoch.md"},
      {std::numeric_limits<std::uint64_t>::max(), "Far", " Far.md"},
  };
  for (const Case& c : cases) {
    Note note;
    note.id = c.id;
    note.title = c.title;
    EXPECT_EQ(write_markdown(note).name, c.name) << c.title;
  }

  // A title longer than a file name may be is cut at a character, blanks before the cut dropped.
  Note long_title;
  long_title.id = kMarch7;
  long_title.title = std::string(234, 'a') + " " + "ééé";
  EXPECT_EQ(write_markdown(long_title).name, "2025-03-07 1405 " + std::string(234, 'a') + ".md");
  long_title.title = std::string(235, 'a') + "éé";
  const std::string name = write_markdown(long_title).name;
  EXPECT_EQ(name, "2025-03-07 1405 " + std::string(235, 'a') + ".md");
  EXPECT_LE(name.size(), 255u);
}

// The commands, with the Documents folder in a folder of the test's own.
class ExportCommands : public Export {
 protected:
  ExportCommands() { folders.set_folder(platform::KnownFolder::documents, documents.path() / "Docs"); }

  Note stored(std::uint64_t id, const std::string& title) {
    Note note;
    note.id = id;
    note.title = title;
    EXPECT_TRUE(save_note(data(), note).ok());
    return note;
  }
  // Where the commands keep the notes: the data folder under XDG_DATA_HOME.
  fs::path data() { return shell::app_data_folder(app.app()); }
  fs::path export_folder() const { return documents.path() / "Docs" / "Tirnel Notes"; }

  runtime::VirtualClock clock{runtime::WallTime(std::chrono::milliseconds(kMarch7))};
  runtime::ScopedClock scoped{clock};
  platform_fake::FakeUserFolders folders;
  platform::ScopedUserFolders installed{folders};
  testing::TempDir documents;
  testing::TempDir home;
  cloud::ScopedEnv data_home{"XDG_DATA_HOME", home.path().string()};
  testing::CommandApp app;
};

TEST_F(ExportCommands, ExportingOneWritesItIntoTheExportFolderAndRevealsIt) {
  Note note = full_note();
  ASSERT_TRUE(save_note(data(), note).ok());
  auto answer = app.call("notes_export", {{"id", kMarch7}});
  ASSERT_TRUE(answer && answer->resolved) << answer->value;
  const fs::path file = export_folder() / "2025-03-07 1405 Weekly sync plannext.md";
  EXPECT_EQ(answer->value, file.string());
  EXPECT_EQ(read_file(file), write_markdown(note).text);
  EXPECT_EQ(app.host().revealed, std::vector<std::string>{file.string()});

  app.host().fail_open = "no file manager";
  note.notes = "changed";
  ASSERT_TRUE(save_note(data(), note).ok());
  answer = app.call("notes_export", {{"id", kMarch7}});
  ASSERT_TRUE(answer && answer->resolved) << answer->value;
  EXPECT_EQ(read_file(file).substr(0, 7), "changed");
}

TEST_F(ExportCommands, ExportingOneFailsForAMissingNoteOrDocumentsFolder) {
  auto missing = app.call("notes_export", {{"id", 5}});
  ASSERT_TRUE(missing && !missing->resolved);
  EXPECT_EQ(missing->value, "That note is gone.");

  stored(5, "x");
  platform_fake::FakeUserFolders none;
  platform::ScopedUserFolders without{none};
  auto no_documents = app.call("notes_export", {{"id", 5}});
  ASSERT_TRUE(no_documents && !no_documents->resolved);
  EXPECT_EQ(no_documents->value, "This PC names no such folder.") << "the sentence of the folders' resolver";
  EXPECT_TRUE(app.host().revealed.empty());
}

TEST_F(ExportCommands, ExportingAllCountsEveryReadableNoteAndOpensTheDatedFolder) {
  stored(kMarch7, "Standup");
  stored(kMarch7 + 20'000, "Standup");  // the same minute and title: one file, counted twice
  stored(kMarch7 + 86'400'000, "Retro");
  testing::write_file(notes_dir(data()) / "broken.json", "{");
  auto answer = app.call("notes_export_all");
  ASSERT_TRUE(answer && answer->resolved) << answer->value;
  const fs::path folder = export_folder() / "All notes 2025-03-07 1405";
  EXPECT_EQ(answer->value.dump(), nlohmann::ordered_json({{"count", 3}, {"folder", folder.string()}}).dump());
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"2025-03-07 1405 Standup.md", "2025-03-08 1405 Retro.md"}));
  EXPECT_EQ(app.host().opened, std::vector<std::string>{folder.string()});

  auto again = app.call("notes_export_all");  // within the minute: the same folder, files replaced
  ASSERT_TRUE(again && again->resolved);
  EXPECT_EQ(again->value["count"], 3);
}

// A note the retention has taken out of the Notes view, whose file waits for the pruning,
// goes into no export; a kept one of the same age does.
TEST_F(ExportCommands, ExportingAllLeavesOutTheNotesPastTheRetention) {
  constexpr std::uint64_t day = 86'400'000;
  app.state().settings.lock()->notes_days = 30;
  stored(kMarch7 - 31 * day, "Salary talk");
  Note kept;
  kept.id = kMarch7 - 31 * day - 60'000;
  kept.title = "Kept review";
  kept.keep = true;
  ASSERT_TRUE(save_note(data(), kept).ok());
  stored(kMarch7 - day, "Standup");
  auto answer = app.call("notes_export_all");
  ASSERT_TRUE(answer && answer->resolved) << answer->value;
  EXPECT_EQ(answer->value["count"], 2);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(export_folder() / "All notes 2025-03-07 1405")) {
    names.push_back(entry.path().filename());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"2025-02-04 1404 Kept review.md", "2025-03-06 1405 Standup.md"}));
}

TEST_F(ExportCommands, ExportingAllOfAnEmptyFolderStillMakesAndOpensTheFolder) {
  auto answer = app.call("notes_export_all");
  ASSERT_TRUE(answer && answer->resolved) << answer->value;
  EXPECT_EQ(answer->value["count"], 0);
  EXPECT_TRUE(fs::is_directory(export_folder() / "All notes 2025-03-07 1405"));
  EXPECT_EQ(app.host().opened.size(), 1u);
}

TEST_F(ExportCommands, AFailedWriteStopsTheExportAndOpensNothing) {
  stored(kMarch7, "Standup");
  fs::create_directories(export_folder() / "All notes 2025-03-07 1405" / "2025-03-07 1405 Standup.md" / "in");
  auto answer = app.call("notes_export_all");
  ASSERT_TRUE(answer && !answer->resolved);
  EXPECT_EQ(answer->value, "Is a directory");
  EXPECT_TRUE(app.host().opened.empty());
}

}  // namespace
}  // namespace tirnel::notes
