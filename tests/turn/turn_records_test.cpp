// What a turn records after its paste: history, usage, milestones, the quick-action chips,
// the last dictation and the paste failure.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <optional>

#include "json/json.h"
#include "settings/history.h"
#include "settings/json_forms.h"
#include "settings/settings_file.h"
#include "support/eventually.h"
#include "support/settle.h"
#include "turn_fixture.h"

namespace tirnel::turn {
namespace {

using namespace std::chrono_literals;

// No turn and no cost are set; a test that needs them adds them to the result.
cloud::ListenResult formatted(std::string raw, std::string text) {
  cloud::ListenResult result;
  result.text = std::move(raw);
  result.formatted = std::move(text);
  result.seconds = 2.0;
  return result;
}

// The two words and the cost of 0.002 must agree across the history item, the usage counts and the
// done pill. The pill is compared whole, so the null instruction and milestone have to be there as
// members. With a turn on the result the chips are the three rewrites.
TEST_F(TurnTest, ADictationIsRecordedAndShownDone) {
  cloud::ListenResult result = formatted("hello there", "Hello there.");
  result.turn = "t-1";
  result.cost = 0.002;
  EXPECT_TRUE(run(result));

  auto history = state->history.copy();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].text, "Hello there.");
  EXPECT_EQ(history[0].raw, "hello there");
  EXPECT_EQ(history[0].kind, "dictation");
  EXPECT_EQ(history[0].words, 2u);
  EXPECT_DOUBLE_EQ(history[0].cost, 0.002);
  EXPECT_EQ(events("main", "history-item").size(), 1u);
  EXPECT_EQ(state->usage.lock()->words, 2u);
  EXPECT_DOUBLE_EQ(state->usage.lock()->transcribe_cost, 0.002);
  ASSERT_EQ(events("main", "usage").size(), 1u);
  EXPECT_EQ(events("main", "usage")[0]["words"], 2);

  EXPECT_EQ(last_pill(), nlohmann::json({{"state", "done"},
                               {"words", 2},
                               {"cost", 0.002},
                               {"sounds", true},
                               {"instruction", nullptr},
                               {"milestone", nullptr},
                               {"actions", {"shorter", "friendlier", "formal"}}}));
  auto last = state->last_dictation.copy();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->text, "Hello there.");
  EXPECT_EQ(last->turn, "t-1");
  EXPECT_EQ(last->window, 7u);
  EXPECT_NE(log.new_lines().find("inserted 2 words (paste ok)"), std::string::npos);
}

// The page gets the records' members in the order the files hold them.
TEST_F(TurnTest, TheHistoryItemAndUsageEventsKeepTheRecordsOrder) {
  EXPECT_TRUE(run(formatted("hello there", "Hello there.")));
  std::map<std::string, std::vector<std::string>> keys;
  // events() yields nlohmann::json, which sorts members by name. The event's own text parsed as
  // ordered_json keeps the order in which they were written.
  for (const auto& [event, text] : app.host().windows.at("main").event_texts) {
    const nlohmann::ordered_json payload = nlohmann::ordered_json::parse(text);
    // Keys add up under the event's name, so a second event of the same name would fail the
    // comparison as well.
    for (const auto& member : payload.items()) keys[event].push_back(member.key());
  }
  EXPECT_EQ(keys["history-item"], (std::vector<std::string>{"at", "app", "text", "raw", "kind", "words", "cost"}));
  EXPECT_EQ(keys["usage"], (std::vector<std::string>{"dictations", "words", "audio_seconds", "transcribe_cost",
                                                     "cleanup_cost", "daily", "unsent", "reported"}));
}

// Privacy keeps the text out of the history and off the page, yet the three words still count
// toward usage.
TEST_F(TurnTest, WithPrivacyOnOnlyTheUsageCounts) {
  set([](settings::Settings& s) { s.privacy = true; });
  EXPECT_TRUE(run(formatted("three little words", "Three little words.")));
  EXPECT_TRUE(state->history.lock()->empty());
  EXPECT_TRUE(events("main", "history-item").empty());
  EXPECT_EQ(events("main", "usage").size(), 1u);
  EXPECT_EQ(state->usage.lock()->words, 3u);
}

// Privacy or a shorter retention chosen while the text is pasted applies to that dictation.
TEST_F(TurnTest, TheHistoryFollowsTheSettingsOfTheMomentItIsWritten) {
  struct Case {
    const char* change;
    std::function<void(settings::Settings&)> apply;
    std::vector<std::string> texts;
    std::size_t events;  // "history-item"
  };
  // Privacy stops the new item but leaves the old one where it is. A retention of one hour drops
  // the old item, which is three hours old, and keeps the new one.
  const Case cases[] = {
      {"privacy on", [](settings::Settings& s) { s.privacy = true; }, {"three hours old"}, 0},
      {"one hour kept", [](settings::Settings& s) { s.history_hours = 1; }, {"New."}, 1},
  };
  for (const Case& c : cases) {
    set([](settings::Settings& s) {
      s.privacy = false;
      s.history_hours = 24;
    });
    *state->history.lock() = {{.at = runtime::now_millis() - 3 * 3600 * 1000, .text = "three hours old"}};
    // The paste comes after the turn has begun and before its item is written, which is the moment
    // the change has to reach.
    desktop.during_paste = [&] { set(c.apply); };
    // The host still holds the events of the row before, so each row counts from here.
    const std::size_t shown = events("main", "history-item").size();
    EXPECT_TRUE(run(formatted("new", "New.")));
    std::vector<std::string> texts;
    for (const settings::HistoryItem& item : state->history.copy()) texts.push_back(item.text);
    EXPECT_EQ(texts, c.texts) << c.change;
    EXPECT_EQ(events("main", "history-item").size() - shown, c.events) << c.change;
  }
}

// A turn that has read privacy as off while its history item waits to be written: privacy
// switched on then is saved only after the item, and clears it from memory and from disk.
TEST_F(TurnTest, PrivacySwitchedOnWhileTheItemIsWrittenClearsIt) {
  // Holding this lock stops the turn at the point where it would write its item. The optional lets
  // reset() give it back midway.
  std::optional<runtime::Locked<settings::History>::Guard> history_held = state->history.lock();
  auto turn = std::async(std::launch::async, [&] { return run(formatted("secret words", "Secret words.")); });
  // The turn has set the last text just before it reads the settings; once every thread
  // waits, it waits for the history.
  ASSERT_TRUE(testing::eventually([&] { return state->last_text.copy() && testing::other_threads_blocked(); }));
  settings::Settings private_settings = settings::default_settings();
  private_settings.privacy = true;
  // Goes through the real command on a thread of its own, since the save has to wait for the turn,
  // which in turn waits for the lock held here.
  auto saved = std::async(std::launch::async, [&] {
    return app.call("save_settings", {{"settings", nlohmann::json::parse(json::to_text(private_settings))}});
  });
  ASSERT_TRUE(testing::eventually([&] { return testing::other_threads_blocked(); }));
  // Looks at the file and not at the state: while the turn is held, the new setting must not have
  // reached the disk.
  EXPECT_FALSE(settings::read_settings(app.data()).settings.privacy) << "privacy saved ahead of the turn's item";
  // Lets the turn write its item; the save comes after it and clears the history.
  history_held.reset();

  EXPECT_TRUE(turn.get());
  const auto answer = saved.get();
  ASSERT_TRUE(answer && answer->resolved);
  EXPECT_TRUE(state->settings.lock()->privacy);
  EXPECT_TRUE(state->history.copy().empty());
  EXPECT_TRUE(settings::read_history(app.data()).record.empty());
}

// The list runs from newest to oldest, with "old 99" at the end of a full 100. The new item in
// front pushes out that one, and "old 98" becomes the last.
TEST_F(TurnTest, TheHistoryKeepsItsNewest100) {
  {
    auto history = state->history.lock();
    for (int i = 0; i < 100; ++i) {
      // Stamped with the current time, so the retention doesn't drop items before the limit of 100
      // does.
      history->push_back({.at = runtime::now_millis(), .text = "old " + std::to_string(i), .kind = "dictation"});
    }
  }
  EXPECT_TRUE(run(formatted("new", "New.")));
  auto history = state->history.copy();
  ASSERT_EQ(history.size(), 100u);
  EXPECT_EQ(history.front().text, "New.");
  EXPECT_EQ(history.back().text, "old 98");
}

// Even with a turn, the chips go away for a terminal known by its program name, for one known by
// its window, and after a spoken "press enter". Without a turn, undo is offered if the words
// changed: "Hello there" and "hello, there!" count as the same words, because case and punctuation
// are left aside, while "world" for "there" is a change.
TEST_F(TurnTest, ChipsDependOnTheTargetTheEndingAndTheWords) {
  struct Case {
    const char* name;
    std::string app;
    cloud::ListenResult result;
    std::vector<std::string> chips;
    // The window the text went into belongs to a terminal, whatever the program's name says.
    bool terminal_window = false;
  };
  cloud::ListenResult with_turn = formatted("hello there", "Hello there.");
  with_turn.turn = "t-1";
  cloud::ListenResult entered = with_turn;
  entered.text = "hello there press enter";
  const Case cases[] = {
      {"a terminal", "WindowsTerminal.exe", with_turn, {}},
      {"a Linux terminal", "gnome-terminal-server", with_turn, {}},
      {"a terminal by its window", "python3.11", with_turn, {}, true},
      {"press enter", "notepad.exe", entered, {}},
      {"no turn, same words", "notepad.exe", formatted("Hello there", "hello, there!"), {}},
      {"no turn, words changed", "notepad.exe", formatted("hello there", "Hello, world."), {"undo"}},
  };
  for (const Case& c : cases) {
    // A marker that must survive where no chips are shown: such a dictation doesn't replace the
    // one remembered before.
    const state::LastDictation before{.text = "earlier"};
    *state->last_dictation.lock() = before;
    target_app = c.app;
    // desktop.window is the window the text goes into, so this marks it as a terminal; rows
    // without the flag set the value back to none.
    desktop.terminal_window = c.terminal_window ? desktop.window : std::nullopt;
    // Keeps the row before from giving this one a joining blank.
    state->last_paste.lock()->reset();
    EXPECT_TRUE(run(c.result)) << c.name;
    EXPECT_EQ(last_pill()["actions"], nlohmann::json(c.chips)) << c.name;
    EXPECT_EQ(state->last_dictation.copy()->text, c.chips.empty() ? "earlier" : c.result.formatted.value()) << c.name;
  }
}

// A usage.json that could not be read for the moment at start (here: a link to a file whose
// every read fails with an input/output error) is not written over by the dictation's counts,
// and the run's own counts, which stand in, pass no milestone of the user's.
TEST_F(TurnTest, CountsStandingInForAnUnreadUsageFileLeaveItAndPassNoMilestone) {
  namespace fs = std::filesystem;
  // The start of a process's own memory isn't mapped, so the link can be opened but a read from
  // its beginning fails.
  fs::create_symlink("/proc/self/mem", app.data() / "usage.json");
  // Set by hand, because the fixture builds the state from empty usage without reading the file.
  state->usage_unread = true;
  // Three more words make 1,001, which would pass the 1,000 mark if these were the user's own
  // counts.
  state->usage.lock()->words = 998;
  EXPECT_TRUE(run(formatted("one more time", "One more time.")));
  EXPECT_EQ(last_pill()["milestone"], nullptr);
  EXPECT_TRUE(events("main", "milestone").empty());
  EXPECT_NE(log.new_lines().find("usage not saved: usage.json can't be read right now (Input/output error)"),
            std::string::npos);
  // Still being a link shows that no new file was put in its place.
  EXPECT_TRUE(fs::is_symlink(app.data() / "usage.json"));
  EXPECT_EQ(state->usage.lock()->words, 1001u) << "kept in memory for the write once the file reads";
}

// 998 + 3 = 1,001 crosses the mark, and the milestone is the 1,000 and not the count itself. The
// next two words make 1,003: the mark already lies behind, so neither the pill nor the page hears
// of it again.
TEST_F(TurnTest, Passing1000WordsIsAMilestone) {
  state->usage.lock()->words = 998;
  EXPECT_TRUE(run(formatted("one more time", "One more time.")));
  EXPECT_EQ(last_pill()["milestone"], 1000);
  EXPECT_EQ(events("main", "milestone"), std::vector<nlohmann::json>{1000});
  EXPECT_NE(log.new_lines().find("milestone: 1000 words"), std::string::npos);

  EXPECT_TRUE(run(formatted("and again", "And again.")));
  EXPECT_EQ(last_pill()["milestone"], nullptr);
  EXPECT_EQ(events("main", "milestone").size(), 1u);
}

// The desktop returns a failure here instead of throwing, and the text is kept in the history and
// as the last text. No last paste is remembered and no learning job is queued, as a failed paste
// gives nothing to join to or learn from. The pill doesn't reach "done" at any point in the turn.
TEST_F(TurnTest, AFailedPasteIsRecordedAndFailsTheTurn) {
  desktop.paste_answer = runtime::fail("The clipboard is busy.");
  TurnResult result = run(formatted("keep me", "Keep me."));
  EXPECT_EQ(failure(result), "Couldn't paste. Your text is saved in Tirnel (The clipboard is busy.)");
  EXPECT_EQ(state->history.lock()->size(), 1u);
  EXPECT_EQ(state->last_text.copy(), "Keep me.");
  EXPECT_FALSE(state->last_paste.lock()->has_value());
  EXPECT_FALSE(learn_jobs->try_recv());
  EXPECT_NE(log.new_lines().find("inserted 2 words (paste failed)"), std::string::npos);
  for (const nlohmann::json& pill : pills()) EXPECT_NE(pill["state"], "done");
}

// The text is pasted all the same; what could not be stored is said in the log.
TEST_F(TurnTest, RecordsThatCannotBeWrittenAreLogged) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    std::function<void()> break_folder;
  };
  const Case cases[] = {
      {"folders in the files' places",
       [&] {
         // A folder with content can't be replaced by a file, so both writes fail although the
         // data folder exists.
         fs::create_directories(app.data() / "history.json" / "in the way");
         fs::create_directories(app.data() / "usage.json" / "in the way");
       }},
      {"no data folder", [&] { fs::remove_all(app.data()); }},
  };
  for (const Case& c : cases) {
    c.break_folder();
    // Each row gets its own watch, so that lines from the row before can't satisfy the checks.
    testing::LogWatch watch;
    EXPECT_TRUE(run(formatted("hello there", "Hello there."))) << c.name;
    const std::string lines = watch.new_lines();
    EXPECT_NE(lines.find("history not saved: Couldn't write " + (app.data() / "history.json").string()), std::string::npos)
        << c.name << "\n" << lines;
    EXPECT_NE(lines.find("usage not saved: Couldn't write " + (app.data() / "usage.json").string()), std::string::npos)
        << c.name << "\n" << lines;
    EXPECT_EQ(last_pill()["state"], "done") << c.name;
    // Clears away what the row broke and gives the next one an empty data folder.
    fs::remove_all(app.data());
    fs::create_directories(app.data());
  }
}

// The written line and the learning job carry the same "at", by which the two can be matched. A
// plain dictation has no selection, so that member is null.
TEST_F(TurnTest, TrainingCaptureWritesTheTurnsLine) {
  // Built by hand and passed to run_result, because run names the engine "cloud" and sets no
  // audio.
  pipeline::RecordingOutcome outcome{.result = formatted("hello", "Hello."), .engine = "this-pc",
                           .audio = std::vector<std::int16_t>(1600, 100)};
  EXPECT_TRUE(run_result(std::move(outcome)));
  const auto lines = app.data() / "training-capture" / "dictations.jsonl";
  std::string line;
  // The line may arrive after the turn has returned, so the file is opened anew until its first
  // line is there.
  testing::eventually([&] {
    std::ifstream in(lines);
    std::getline(in, line);
    return !line.empty();
  });
  ASSERT_FALSE(line.empty());
  const nlohmann::json written = nlohmann::json::parse(line);
  EXPECT_EQ(written["speech"], "this-pc");
  EXPECT_EQ(written["inserted"], "Hello.");
  EXPECT_EQ(written["raw"], "hello");
  EXPECT_EQ(written["pasted"], true);
  EXPECT_EQ(written["selection"], nullptr);
  EXPECT_TRUE(written["ms"].contains("pasted"));
  auto job = learn_jobs->try_recv();
  ASSERT_TRUE(job);
  EXPECT_TRUE(job->capture);
  EXPECT_EQ(job->at, written["at"]);
}

}  // namespace
}  // namespace tirnel::turn
