// The record files read at start, usage.json and history.json: one too large to be a record is
// refused without reading it, said once in the log, and left where it is; one that can't be read
// for the moment is never written over.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "settings/history.h"
#include "settings/usage.h"
#include "json/writer.h"
#include "support/descriptors.h"
#include "support/process_log.h"
#include "support/temp_dir.h"

namespace tirnel::settings {
namespace {

using testing::TempDir;

TEST(RecordFiles, AFileTooLargeForARecordIsRefusedLoggedOnceAndKept) {
  struct Case {
    const char* name;
    std::function<bool(const std::filesystem::path&)> reads_empty;
  };
  const Case cases[] = {
      {"usage.json", [](const std::filesystem::path& folder) { return read_usage(folder).record == Usage{}; }},
      {"history.json", [](const std::filesystem::path& folder) { return read_history(folder).record.empty(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // A sparse file stands for one larger than memory.
    constexpr std::uintmax_t terabyte = std::uintmax_t{1} << 40;
    testing::write_file(dir / c.name, "");
    std::filesystem::resize_file(dir / c.name, terabyte);
    testing::LogWatch log;
    EXPECT_TRUE(c.reads_empty(dir.path()));
    const std::string said = std::string("records: ") + c.name + " can't be read, going on without it: " +
                             (dir / c.name).string() + " is too large to read (more than 33554432 bytes).";
    const std::string lines = log.new_lines();
    EXPECT_THAT(lines, ::testing::HasSubstr(said));
    EXPECT_EQ(lines.find(said), lines.rfind(said)) << "said once";
    EXPECT_EQ(std::filesystem::file_size(dir / c.name), terabyte);
  }
}

// What a run does to a record while its file can't be read: a dictation counted, an item added.
struct RecordStore {
  const char* name;
  std::string stored;  // the file's text before the start
  // The run's record starts empty and changes; the write goes through the run's care.
  std::function<void(int dictation)> change;
  std::function<runtime::Status(const std::filesystem::path&, bool& unread)> update;
  // The record the file holds, as text, and the run's.
  std::function<std::string(const std::filesystem::path&)> stored_text;
  std::function<std::string()> run_text;
  std::function<bool(const std::filesystem::path&)> read_unread;
};

// The file could not be read for the moment at start (no descriptor to spare): the run counts
// from nothing, each write while the file still fails writes nothing and says why, and the first
// once it reads keeps every entry it held together with what the run added meanwhile.
TEST(RecordFiles, AFileUnreadAtStartKeepsEveryEntryAndTakesInTheRunsOnceItReads) {
  if (!testing::descriptors_can_be_taken()) GTEST_SKIP() << "a sanitizer needs descriptors of its own";
  Usage usage_before;
  record_dictation(usage_before, "2026-12-24", {.category = "other", .words = 900, .audio_seconds = 60});
  usage_before.reported = true;
  usage_before.unsent.clear();
  const History history_before = {{1000, "Slack", "kept", "", "dictation", 1, 0.0}};
  Usage usage_run;
  History history_run;
  const RecordStore stores[] = {
      {"usage.json", json::to_text(usage_before, json::Layout::Pretty),
       [&](int) { record_dictation(usage_run, "2026-12-26", {.category = "other", .words = 100, .audio_seconds = 6}); },
       [&](const std::filesystem::path& folder, bool& unread) { return update_usage(folder, usage_run, unread); },
       [](const std::filesystem::path& folder) { return json::to_text(read_usage(folder).record); },
       [&] { return json::to_text(usage_run); },
       [](const std::filesystem::path& folder) { return read_usage(folder).unread; }},
      {"history.json", json::to_text(history_before, json::Layout::Pretty),
       [&](int dictation) {
         add_to_history(history_run, {2000u + dictation, "Notepad", "new", "", "dictation", 1, 0.0}, 24, 2000u + dictation);
       },
       [&](const std::filesystem::path& folder, bool& unread) { return update_history(folder, history_run, unread); },
       [](const std::filesystem::path& folder) { return json::to_text(read_history(folder).record); },
       [&] { return json::to_text(history_run); },
       [](const std::filesystem::path& folder) { return read_history(folder).unread; }},
  };
  Usage usage_expected = usage_before;
  record_dictation(usage_expected, "2026-12-26", {.category = "other", .words = 100, .audio_seconds = 6});
  record_dictation(usage_expected, "2026-12-26", {.category = "other", .words = 100, .audio_seconds = 6});
  History history_expected = history_before;
  for (int dictation = 0; dictation < 2; ++dictation) {
    add_to_history(history_expected, {2000u + dictation, "Notepad", "new", "", "dictation", 1, 0.0}, 24, 2000u + dictation);
  }
  const std::string expected[] = {json::to_text(usage_expected), json::to_text(history_expected)};

  for (std::size_t index = 0; index < std::size(stores); ++index) {
    const RecordStore& store = stores[index];
    SCOPED_TRACE(store.name);
    TempDir dir;
    testing::write_file(dir / store.name, store.stored);
    bool unread = false;
    {
      const testing::DescriptorsTaken taken;
      unread = store.read_unread(dir.path());
    }
    ASSERT_TRUE(unread);

    store.change(0);
    runtime::Status written;
    {
      const testing::DescriptorsTaken taken;
      written = store.update(dir.path(), unread);
    }
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), std::string(store.name) +
                                   " can't be read right now (Too many open files), and writing it would lose what it "
                                   "holds");
    EXPECT_TRUE(unread);
    EXPECT_EQ(testing::read_file(dir / store.name), store.stored);

    store.change(1);
    ASSERT_TRUE(store.update(dir.path(), unread).ok());
    EXPECT_FALSE(unread);
    EXPECT_EQ(store.stored_text(dir.path()), expected[index]);
    EXPECT_EQ(store.run_text(), expected[index]) << "the run goes on with the whole record";
    EXPECT_FALSE(std::filesystem::exists(dir / (std::string(store.name) + ".bad")));
  }
}

}  // namespace
}  // namespace tirnel::settings
