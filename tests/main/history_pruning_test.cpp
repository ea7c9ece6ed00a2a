// The pruning pass and its thread on the virtual clock.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "main/history_pruning.h"
#include "notes/store.h"
#include "runtime/thread.h"
#include "runtime/virtual_clock.h"
#include "shell/paths.h"
#include "support/command_app.h"
#include "support/temp_dir.h"

namespace tirnel::main {
namespace {

namespace fs = std::filesystem;
using testing::CommandApp;

constexpr std::uint64_t one_hour = 3'600'000;
constexpr std::uint64_t one_day = 24 * one_hour;

class Pruning : public ::testing::Test {
 protected:
  Pruning() : scoped_(clock_) {}

  void put_history(settings::History history) { *app.state().history.lock() = std::move(history); }
  void set_hours(std::uint32_t hours) { app.state().settings.lock()->history_hours = hours; }
  std::uint64_t now() const { return runtime::now_millis(); }

  runtime::VirtualClock clock_;
  runtime::ScopedClock scoped_;
  CommandApp app;
};

TEST_F(Pruning, NothingOldMeansNoWriteAndNoEvent) {
  set_hours(2);
  put_history({{.at = now(), .text = "new"}, {.at = now() - 2 * one_hour, .text = "exactly at the cut-off"}});
  prune_history(app.app());
  EXPECT_EQ(app.state().history.copy().size(), 2u);
  EXPECT_FALSE(fs::exists(app.data() / "history.json"));
  EXPECT_TRUE(app.events("main").empty());
}

TEST_F(Pruning, SomethingOldIsRemovedWrittenAndAnnouncedOnce) {
  set_hours(1);
  put_history({{.at = now(), .text = "new"}, {.at = now() - one_hour - 1, .text = "old"}, {.at = 0, .text = "older"}});
  prune_history(app.app());
  settings::History kept = app.state().history.copy();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].text, "new");
  EXPECT_EQ(settings::read_history(app.data()).record, kept);
  EXPECT_EQ(app.events("main"), std::vector<std::string>{"history-pruned"});
  EXPECT_TRUE(app.host().events_of("main")[0].second.is_null());
}

TEST_F(Pruning, AClockBeforeTheRetentionOrTheEpochRemovesNothing) {
  for (runtime::WallTime wall : {runtime::WallTime{} + std::chrono::minutes(30), runtime::WallTime{} - std::chrono::hours(5)}) {
    clock_.set_wall(wall);
    put_history({{.at = 0, .text = "epoch"}});
    prune_history(app.app());
    EXPECT_EQ(app.state().history.copy().size(), 1u);
  }
  EXPECT_TRUE(app.events("main").empty());
}

TEST_F(Pruning, AClosedMainWindowDoesNotStopThePass) {
  app.host().close_window("main");
  put_history({{.at = 0, .text = "old"}});
  prune_history(app.app());
  EXPECT_TRUE(app.state().history.copy().empty());
  EXPECT_TRUE(fs::exists(app.data() / "history.json"));
}

TEST_F(Pruning, OldNotesGoUnlessKeptAndZeroDaysMeansOne) {
  app.state().settings.lock()->notes_days = 0;
  const std::vector<std::pair<notes::Note, bool>> notes = {
      {{.id = now() - one_day - 1}, false},
      {{.id = now() - one_day - 2, .keep = true}, true},
      {{.id = now() - one_day + 1}, true},
  };
  for (const auto& [note, stays] : notes) ASSERT_TRUE(notes::save_note(app.data(), note));
  prune_meeting_notes(app.state());
  for (const auto& [note, stays] : notes) {
    EXPECT_EQ(fs::exists(app.data() / "notes" / (std::to_string(note.id) + ".json")), stays) << note.id;
  }
}

// Defaults that stand in for an unreadable settings.json say nothing of how long the user
// keeps meetings: neither the pruning nor the meetings list deletes one on their account.
TEST(PruningOnUnreadableSettings, DeletesNoMeetingNote) {
  runtime::VirtualClock clock;
  runtime::ScopedClock scoped(clock);
  testing::TempDir home;
  setenv("XDG_DATA_HOME", home.path().c_str(), 1);
  CommandApp app(false);
  app.register_state(/*retention_stands_in=*/true);
  const std::uint64_t ten_years_ago = runtime::now_millis() - 3650 * one_day;
  const fs::path folders[] = {app.data(), shell::app_data_folder(app.app())};
  for (const fs::path& folder : folders) ASSERT_TRUE(notes::save_note(folder, {.id = ten_years_ago}));

  prune_meeting_notes(app.state());
  ASSERT_TRUE(app.call("notes_list").has_value());
  unsetenv("XDG_DATA_HOME");
  for (const fs::path& folder : folders) {
    EXPECT_TRUE(fs::exists(folder / "notes" / (std::to_string(ten_years_ago) + ".json"))) << folder;
  }
}

TEST_F(Pruning, TheThreadPrunesTheNotesAtOnceThenADayLater) {
  app.state().settings.lock()->notes_days = 1;
  const notes::Note old{.id = now() - one_day - 1};
  const notes::Note ageing{.id = now() - one_day + 5 * 60'000};  // past the retention in five minutes
  for (const notes::Note& note : {old, ageing}) ASSERT_TRUE(notes::save_note(app.data(), note));
  const auto stored = [&](const notes::Note& note) {
    return fs::exists(app.data() / "notes" / (std::to_string(note.id) + ".json"));
  };
  runtime::StopSignal stop;
  runtime::Thread thread = start_history_pruning(app.app(), stop);
  ASSERT_TRUE(clock_.wait_for_pending(1));
  EXPECT_FALSE(stored(old));
  EXPECT_TRUE(stored(ageing));

  constexpr int passes_a_day = notes_pruning_interval / pruning_interval;
  for (int pass = 1; pass < passes_a_day; ++pass) {
    clock_.advance(pruning_interval);
    ASSERT_TRUE(clock_.wait_for_pending(1));
  }
  EXPECT_TRUE(stored(ageing)) << "pruned before a day had passed";
  clock_.advance(pruning_interval);
  ASSERT_TRUE(clock_.wait_for_pending(1));
  EXPECT_FALSE(stored(ageing));

  // A clock set back does not hold the next pruning off until it reaches the last one again.
  clock_.set_wall(clock_.wall_now() - std::chrono::hours(48));
  const notes::Note after_reset{.id = now() - one_day - 1};
  ASSERT_TRUE(notes::save_note(app.data(), after_reset));
  clock_.advance(pruning_interval);
  ASSERT_TRUE(clock_.wait_for_pending(1));
  EXPECT_FALSE(stored(after_reset));
  stop.request_stop();
  thread.join();
}

// The Notes view lists the notes at every rendering: that deletes none, and leaves out what
// the next pruning removes.
TEST(MeetingsList, LeavesOutWhatThePruningRemovesAndDeletesNothing) {
  runtime::VirtualClock clock;
  runtime::ScopedClock scoped(clock);
  testing::TempDir home;
  setenv("XDG_DATA_HOME", home.path().c_str(), 1);
  CommandApp app;
  app.state().settings.lock()->notes_days = 1;
  const fs::path data = shell::app_data_folder(app.app());
  const std::uint64_t old = runtime::now_millis() - 2 * one_day;
  const std::uint64_t recent = runtime::now_millis() - one_hour;
  for (const std::uint64_t id : {old, recent}) EXPECT_TRUE(notes::save_note(data, {.id = id}));
  auto listed = app.call("notes_list");
  unsetenv("XDG_DATA_HOME");
  ASSERT_TRUE(listed && listed->resolved);
  ASSERT_EQ(listed->value.size(), 1u);
  EXPECT_EQ(listed->value[0]["id"], recent);
  EXPECT_TRUE(fs::exists(data / "notes" / (std::to_string(old) + ".json")));
}

TEST_F(Pruning, TheThreadPassesAtOnceThenEveryTenMinutesUntilStopped) {
  const std::uint64_t start = now();
  set_hours(1);
  put_history({{.at = start, .text = "ages"}, {.at = start - 2 * one_hour, .text = "old"}});
  runtime::StopSignal stop;
  runtime::Thread thread = start_history_pruning(app.app(), stop);
  ASSERT_TRUE(clock_.wait_for_pending(1));
  EXPECT_EQ(app.state().history.copy().size(), 1u);
  EXPECT_EQ(app.events("main").size(), 1u);

  // Each pass comes ten minutes after the one before; the clock reads the moment it wakes.
  for (int pass = 1; pass <= 6; ++pass) {
    clock_.advance(pruning_interval);
    ASSERT_TRUE(clock_.wait_for_pending(1));
  }
  // Sixty minutes on, the item is exactly at the cut-off of one one_hour: it stays.
  EXPECT_EQ(app.state().history.copy().size(), 1u);
  EXPECT_EQ(app.events("main").size(), 1u);
  clock_.advance(pruning_interval);
  ASSERT_TRUE(clock_.wait_for_pending(1));
  EXPECT_TRUE(app.state().history.copy().empty());
  EXPECT_EQ(app.events("main").size(), 2u);

  // A stop ends the pause at once: no further pass, and the thread can be joined.
  stop.request_stop();
  thread.join();
  put_history({{.at = start, .text = "ages"}});
  clock_.advance(10 * pruning_interval);
  EXPECT_EQ(app.state().history.copy().size(), 1u);
  EXPECT_EQ(app.events("main").size(), 2u);
}

}  // namespace
}  // namespace tirnel::main
