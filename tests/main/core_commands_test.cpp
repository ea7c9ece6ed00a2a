// The core command bodies through the dispatcher, on the shared state of a fresh data folder.

#include <gtest/gtest.h>

#include <thread>

#include "hotkey/default_bindings.h"
#include "hotkey/hotkeys.h"
#include "json/json.h"
#include "notes/store.h"
#include "platform_fake/fake_program_paths.h"
#include "runtime/virtual_clock.h"
#include "settings/json_forms.h"
#include "settings/settings_file.h"
#include "state/read_aloud_state.h"
#include "support/command_app.h"
#include "support/eventually.h"

namespace tirnel::main {
namespace {

namespace fs = std::filesystem;
using testing::CommandApp;

// One hour in milliseconds (60 * 60 * 1000), the unit of now_millis(), so ages can be subtracted
// from a time stamp directly.
constexpr std::uint64_t hour = 3'600'000;

// Goes through the program's own serializer and parses the text back, so a call carries the
// members that a Settings value really writes, not a hand-kept copy of them.
nlohmann::json settings_json(const settings::Settings& settings) { return nlohmann::json::parse(tirnel::json::to_text(settings)); }

// A record file replaced by a folder with something in it: no write can take its place.
void block_file(const fs::path& file) {
  // Comes first because create_directories fails where a plain file has the name. A path that does
  // not exist is no error here, so the helper works before and after the first write.
  fs::remove_all(file);
  // The child matters: a plain remove deletes an empty folder, but fails on one that holds
  // something.
  fs::create_directories(file / "blocked");
}

// The constructor body runs after all members are built, so the default chords replace whatever
// hotkey state an earlier test left, with the app already standing.
class CoreCommands : public ::testing::Test {
 protected:
  // The chords in force belong to the machine's record, which the hotkeys' start makes.
  CoreCommands() : scoped_(clock_) { hotkey::replace_state(hotkey::default_bindings()); }

  std::uint64_t now() const { return runtime::now_millis(); }
  // An empty optional means that no answer came, so tests check it before they look at resolved. A
  // rejected save has resolved false and its error text in value.
  std::optional<testing::CommandAnswer> save(const settings::Settings& settings) {
    return app.call("save_settings", {{"settings", settings_json(settings)}});
  }
  // Returns a copy, so no lock is held while a test compares it or calls the next command.
  settings::History stored_history() { return app.state().history.copy(); }
  // The lock lives to the end of this one statement. Only the record in memory is replaced; this
  // line itself writes no history.json.
  void put_history(settings::History history) { *app.state().history.lock() = std::move(history); }

  // The order of these members counts: the clock is in force before the app is built, and as
  // destruction runs backwards, the app is gone before the clock is taken away.
  runtime::VirtualClock clock_;
  runtime::ScopedClock scoped_;
  CommandApp app;
};

// A retention setting with the greatest age in milliseconds that must stay under it and an age
// just past that.
struct Retention {
  std::uint32_t history_hours;
  std::uint64_t kept_age;
  std::uint64_t dropped_age;
};

TEST_F(CoreCommands, SaveSettingsAppliesTheNewRetentionToTheHistory) {
  // The retention in effect has bounds: 0 still keeps one hour and 100 keeps no more than 24. Each
  // pair of ages lies one millisecond apart across the edge, and an entry exactly as old as the
  // limit stays. That entry would be lost if time moved on even a millisecond before the command
  // looked.
  for (Retention c : {Retention{0, hour, hour + 1}, Retention{100, 24 * hour, 24 * hour + 1}}) {
    put_history({{.at = now() - c.kept_age, .text = "stays"}, {.at = now() - c.dropped_age, .text = "goes"}});
    settings::Settings incoming = settings::default_settings();
    incoming.history_hours = c.history_hours;
    auto answer = save(incoming);
    ASSERT_TRUE(answer && answer->resolved) << c.history_hours;
    EXPECT_TRUE(answer->value.is_null());
    ASSERT_EQ(stored_history().size(), 1u) << c.history_hours;
    EXPECT_EQ(settings::read_history(app.data()).record, stored_history());
    // The setting is stored as sent, 0 or 100, in memory and on disk. The bounds apply where the
    // history is trimmed, not to the stored number.
    EXPECT_EQ(app.state().settings.copy().history_hours, c.history_hours);
    EXPECT_EQ(settings::read_settings(app.data()).settings.history_hours, c.history_hours);
  }
}

// Only a retention the user picks ends the stand-in of one that settings.json could not give,
// for this run and the next start.
TEST(SaveSettingsOverAStandInRetention, OnlyANewNotesRetentionIsTheUsersChoice) {
  // Built without its state, so the unreadable file is in place before register_state runs. The
  // lone brace is cut-off JSON, which makes the read report a retention nobody chose.
  CommandApp app(false);
  testing::write_file(app.data() / "settings.json", "{");
  ASSERT_FALSE(settings::read_settings(app.data()).retention_chosen);  // as the start found it
  app.register_state(/*retention_stands_in=*/true);
  settings::Settings incoming = settings::default_settings();
  // Captures incoming by reference, so each call sends the edits made since the last one. A failed
  // ASSERT leaves only this lambda, not the test.
  const auto save = [&] { ASSERT_TRUE(app.call("save_settings", {{"settings", settings_json(incoming)}})->resolved); };

  // A save always carries a notes_days, so its presence proves nothing: changing only the language
  // must leave the retention marked as not chosen.
  incoming.language = "de";
  save();
  EXPECT_FALSE(app.state().notes_retention_chosen);
  EXPECT_FALSE(settings::read_settings(app.data()).retention_chosen);
  // Now the retention itself is edited, and both the flag in memory and the one read back from the
  // file must turn.
  incoming.notes_days = 365;
  save();
  EXPECT_TRUE(app.state().notes_retention_chosen);
  EXPECT_TRUE(settings::read_settings(app.data()).retention_chosen);
}

// A shorter notes retention takes what it no longer keeps off the disk soon after the save,
// not at the next daily pass: the tool server reads the notes folder too. A kept note and a
// younger one stay. The same where the choice ends a retention that stood in.
TEST(SaveSettingsWithAShorterNotesRetention, RemovesTheNotesPastItSoon) {
  for (const bool stood_in : {false, true}) {
    SCOPED_TRACE(stood_in ? "over a stand-in" : "over the user's retention");
    CommandApp app(false);
    app.register_state(stood_in);
    // Sets the wide retention in memory only. The 100-day-old note lies inside 365 days and
    // outside the 30 set below, so the save is what makes it expire.
    app.state().settings.lock()->notes_days = 365;
    const std::uint64_t day = 24 * hour;
    const std::uint64_t now = runtime::now_millis();
    // A note's id is also its time in milliseconds, so an id of now minus 100 days makes a note of
    // that age.
    const notes::Note old{.id = now - 100 * day};
    // The extra millisecond gives this note an id, and so a file, of its own. It is even older
    // than the one that goes, which leaves the keep flag as the only thing that can hold it.
    const notes::Note kept{.id = now - 100 * day - 1, .keep = true};
    const notes::Note young{.id = now - 10 * day};
    const auto stored = [&](const notes::Note& note) {
      return fs::exists(app.data() / "notes" / (std::to_string(note.id) + ".json"));
    };
    for (const notes::Note& note : {old, kept, young}) ASSERT_TRUE(notes::save_note(app.data(), note));

    // Starts from the settings in force, so the retention going from 365 to 30 days is the only
    // difference the command sees.
    settings::Settings incoming = app.state().settings.copy();
    incoming.notes_days = 30;
    ASSERT_TRUE(app.call("save_settings", {{"settings", settings_json(incoming)}})->resolved);
    // The removal may finish after the command has answered, so this has to poll. The two notes
    // that stay are checked only once the old one is gone.
    EXPECT_TRUE(testing::eventually([&] { return !stored(old); }));
    EXPECT_TRUE(stored(kept));
    EXPECT_TRUE(stored(young));
  }
}

TEST_F(CoreCommands, SaveSettingsWithPrivacyEmptiesTheHistoryAndItsFile) {
  // With an age of zero, this entry is inside even the shortest retention, so only the privacy
  // switch can account for its loss.
  put_history({{.at = now(), .text = "recent"}});
  settings::Settings incoming = settings::default_settings();
  incoming.privacy = true;
  ASSERT_TRUE(save(incoming)->resolved);
  EXPECT_TRUE(stored_history().empty());
  // The file is rewritten as an empty list, not deleted.
  EXPECT_EQ(testing::read_file(app.data() / "history.json"), "[]");
}

// A save carries whole settings, but the learned parts are taken from the state. Here the sent
// rule from a to b is dropped and the sent empty sightings do not clear the stored one, while the
// display name sent along is taken over.
TEST_F(CoreCommands, SaveSettingsKeepsTheLearnedRulesAndSightings) {
  const settings::Rule learned{"email", "no_em_dash", "", "—"};
  {
    // The inner block ends this lock before the save, which needs the same settings lock for
    // itself.
    auto stored = app.state().settings.lock();
    stored->style_rules = {learned};
    stored->style_seen = {{"chat|prefer|hi|hello", 1}};
  }
  settings::Settings incoming = settings::default_settings();
  incoming.style_rules = {{"chat", "prefer", "a", "b"}};
  incoming.style_seen = {};
  incoming.display_name = "Ada";
  ASSERT_TRUE(save(incoming)->resolved);
  settings::Settings in_memory = app.state().settings.copy();
  EXPECT_EQ(in_memory.display_name, "Ada");
  EXPECT_EQ(in_memory.style_rules, std::vector<settings::Rule>{learned});
  EXPECT_EQ(in_memory.style_seen.size(), 1u);
  settings::Settings on_disk = settings::read_settings(app.data()).settings;
  EXPECT_EQ(on_disk.style_rules, std::vector<settings::Rule>{learned});
  EXPECT_EQ(on_disk.style_seen, in_memory.style_seen);
}

TEST_F(CoreCommands, AFailedSettingsWriteChangesNothing) {
  // Two hours old, so both the one-hour retention and the privacy switch sent below would drop it
  // if the save got that far.
  put_history({{.at = now() - 2 * hour, .text = "old"}});
  hotkey::set_bindings(hotkey::default_bindings());
  const settings::Settings before = app.state().settings.copy();
  block_file(app.data() / "settings.json");
  settings::Settings incoming = settings::default_settings();
  // Retention, privacy and a chord all differ from what is in force, so any part applied in spite
  // of the failed write shows up in one of the checks at the end.
  incoming.history_hours = 1;
  incoming.privacy = true;
  incoming.shortcuts.dictate = {17, 18};
  auto answer = save(incoming);
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->resolved);
  EXPECT_TRUE(answer->value.is_string());
  // The error text has to name the file that could not be written.
  EXPECT_NE(answer->value.get<std::string>().find("settings.json"), std::string::npos) << answer->value;
  EXPECT_EQ(app.state().settings.copy(), before);
  EXPECT_EQ(stored_history().size(), 1u);
  EXPECT_EQ(hotkey::bindings_in_force(), hotkey::default_bindings());
}

TEST_F(CoreCommands, SaveSettingsPutsTheNewChordsInForce) {
  settings::Settings incoming = settings::default_settings();
  // Differs from the default chord that the fixture put in force, so the check can only pass if
  // the save itself handed the bindings on.
  incoming.shortcuts.cancel = {17, 27};
  ASSERT_TRUE(save(incoming)->resolved);
  EXPECT_EQ(hotkey::bindings_in_force()->cancel, (settings::Chord{17, 27}));
}

// A learner on another thread stores habits under the settings lock while the main window
// saves: every habit must survive, in memory and on disk.
TEST_F(CoreCommands, SaveSettingsNeverLosesAHabitLearnedMeanwhile) {
  // As many habits as saves, so that the two loops overlap and their steps can fall between each
  // other in many ways.
  constexpr int habits = 200;
  std::thread learner([&] {
    for (int i = 0; i < habits; ++i) {
      // Held through the file write as well, so the order of changes in memory is also the order
      // on disk. Releasing it earlier would let an older record overwrite a newer one.
      auto stored = app.state().settings.lock();
      stored->style_rules.push_back({"chat", "prefer", "from" + std::to_string(i), "to"});
      (void)settings::write_settings(app.data(), *stored);
    }
  });
  // Carries no rules of its own. Each save must therefore take the rules from the state under the
  // lock it writes under; a set read earlier would wipe out a habit stored in between.
  settings::Settings incoming = settings::default_settings();
  for (int i = 0; i < habits; ++i) {
    incoming.display_name = "save " + std::to_string(i);
    ASSERT_TRUE(save(incoming)->resolved);
  }
  // The last habits may arrive after the last save, so the counts mean something only once the
  // learner has ended.
  learner.join();
  EXPECT_EQ(app.state().settings.copy().style_rules.size(), static_cast<std::size_t>(habits));
  EXPECT_EQ(settings::read_settings(app.data()).settings.style_rules.size(), static_cast<std::size_t>(habits));
}

// One refused call: the action and keys sent, and the exact sentence expected back.
struct ShortcutCase {
  std::string action;
  std::vector<std::uint32_t> keys;
  std::string refusal;
};

TEST_F(CoreCommands, SetShortcutRefusesWithoutChangingAnything) {
  // Action names match exactly, so a capital or a space makes them unknown. The misspelt action
  // with four keys gets the sentence about keys, which shows that the count is checked before the
  // name. The last chord is already held by another action's default.
  const std::vector<ShortcutCase> cases = {
      {"dictate", {17, 18, 16, 65}, "Use at most three keys"},
      {"dictate", {}, "No keys pressed"},
      {"Dictate", {17, 18, 65}, "unknown action"},
      {"hands free", {17, 18, 65}, "unknown action"},
      {"Dictate", {17, 18, 16, 65}, "Use at most three keys"},
      {"command", {17, 91}, "That shortcut is already used for another action"},
  };
  const settings::Settings before = app.state().settings.copy();
  for (const ShortcutCase& c : cases) {
    auto answer = app.call("set_shortcut", {{"action", c.action}, {"keys", c.keys}});
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->resolved) << c.action;
    EXPECT_EQ(answer->value, c.refusal) << c.action;
  }
  EXPECT_EQ(app.state().settings.copy(), before);
  // The data folder starts without this file, so its absence shows that a refusal does not write.
  EXPECT_FALSE(fs::exists(app.data() / "settings.json"));
}

TEST_F(CoreCommands, SetShortcutStoresTheChordAndAnswersAllSix) {
  auto answer = app.call("set_shortcut", {{"action", "cancel"}, {"keys", {27}}});
  ASSERT_TRUE(answer && answer->resolved);
  // Grows along with the two calls, so the second answer must still hold the first change: cancel
  // stays {27} when paste_last is set.
  settings::Bindings expected = hotkey::default_bindings();
  expected.cancel = {27};
  // Compared as text, so the order of the members counts as well as their values.
  EXPECT_EQ(answer->value.dump(), settings::serialize_bindings_compact(expected));
  answer = app.call("set_shortcut", {{"action", "paste_last"}, {"keys", {18, 17, 86}}});
  ASSERT_TRUE(answer && answer->resolved);
  expected.paste_last = {18, 17, 86};  // in the order given
  EXPECT_EQ(answer->value.dump(), settings::serialize_bindings_compact(expected));
  EXPECT_EQ(app.state().settings.copy().shortcuts, expected);
  EXPECT_EQ(settings::read_settings(app.data()).settings.shortcuts, expected);
  EXPECT_EQ(hotkey::bindings_in_force(), expected);
}

// Unlike save_settings, this command changes the settings in memory before it writes and leaves
// them changed when the write fails. The chords in force follow only a successful write, so the
// two differ afterwards.
TEST_F(CoreCommands, AFailedShortcutWriteKeepsTheChangeButNotTheChordsInForce) {
  hotkey::set_bindings(hotkey::default_bindings());
  block_file(app.data() / "settings.json");
  auto answer = app.call("set_shortcut", {{"action", "dictate"}, {"keys", {17, 18, 65}}});
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->resolved);
  EXPECT_EQ(app.state().settings.copy().shortcuts.dictate, (settings::Chord{17, 18, 65}));
  EXPECT_EQ(hotkey::bindings_in_force(), hotkey::default_bindings());
  // The file is still blocked, so the reset is rejected too, yet it brings the settings in memory
  // back to the defaults.
  auto reset = app.call("reset_shortcuts");
  ASSERT_TRUE(reset);
  EXPECT_FALSE(reset->resolved);
  EXPECT_EQ(app.state().settings.copy().shortcuts, hotkey::default_bindings());
}

TEST_F(CoreCommands, ResetShortcutsStoresAndAnswersTheDefaults) {
  // Puts a chord other than the default both in the settings and in force, so that the reset has
  // something to undo in each.
  app.state().settings.lock()->shortcuts.dictate = {17, 18, 65};
  hotkey::set_bindings(app.state().settings.copy().shortcuts);
  auto answer = app.call("reset_shortcuts");
  ASSERT_TRUE(answer && answer->resolved);
  EXPECT_EQ(answer->value.dump(), settings::serialize_bindings_compact(hotkey::default_bindings()));
  EXPECT_EQ(settings::read_settings(app.data()).settings.shortcuts, hotkey::default_bindings());
  EXPECT_EQ(hotkey::bindings_in_force(), hotkey::default_bindings());
}

TEST_F(CoreCommands, UndoLearnedRemovesEveryCopyOfTheWordOnly) {
  // Two exact copies and one that differs only in case: both copies go, the lower-case word stays,
  // and the order of the rest is kept.
  app.state().settings.lock()->vocabulary = {"Tirnel", "Kubernetes", "kubernetes", "Kubernetes"};
  // Set to false first, so that finding it true afterwards is the command's doing.
  app.host().windows.at("pill").ignores_cursor = false;
  auto answer = app.call("undo_learned", {{"word", "Kubernetes"}}, "pill");
  ASSERT_TRUE(answer && answer->resolved);
  EXPECT_EQ(app.state().settings.copy().vocabulary, (std::vector<std::string>{"Tirnel", "kubernetes"}));
  EXPECT_EQ(settings::read_settings(app.data()).settings.vocabulary, (std::vector<std::string>{"Tirnel", "kubernetes"}));
  EXPECT_TRUE(app.host().windows.at("pill").ignores_cursor);
  // One event for the whole call, though two copies were removed.
  EXPECT_EQ(app.events("main"), std::vector<std::string>{"settings-changed"});
}

TEST_F(CoreCommands, UndoLearnedOfAnUnknownWordStillWritesAndTells) {
  app.host().windows.at("pill").ignores_cursor = false;
  ASSERT_TRUE(app.call("undo_learned", {{"word", "never learned"}})->resolved);
  // Nothing in the vocabulary matched, so only an unconditional write can have made this file.
  EXPECT_TRUE(fs::exists(app.data() / "settings.json"));
  EXPECT_TRUE(app.host().windows.at("pill").ignores_cursor);
  EXPECT_EQ(app.events("main"), std::vector<std::string>{"settings-changed"});
}

// Fixes the order of the steps: the word leaves the settings in memory, then the file is written,
// and only after that do the pill and the main window hear of it. A failed write stops the last
// two.
TEST_F(CoreCommands, AFailedUndoKeepsTheRemovalAndSendsNothing) {
  app.state().settings.lock()->vocabulary = {"word"};
  app.host().windows.at("pill").ignores_cursor = false;
  block_file(app.data() / "settings.json");
  auto answer = app.call("undo_learned", {{"word", "word"}});
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->resolved);
  EXPECT_TRUE(app.state().settings.copy().vocabulary.empty());
  EXPECT_FALSE(app.host().windows.at("pill").ignores_cursor);
  EXPECT_TRUE(app.events("main").empty());
}

TEST_F(CoreCommands, RemoveStyleRuleRemovesEveryRuleWithTheKey) {
  // A rule's key is its four fields joined by a bar, here chat|prefer|hi|hello. The rule kept
  // differs in the last field only.
  const settings::Rule gone{"chat", "prefer", "hi", "hello"};
  const settings::Rule kept{"chat", "prefer", "hi", "hey"};
  {
    auto stored = app.state().settings.lock();
    stored->style_rules = {gone, kept, gone};
    // The sighting has the same key as the removed rule but must outlive it, as the count below
    // checks.
    stored->style_seen = {{"chat|prefer|hi|hello", 1}};
  }
  ASSERT_TRUE(app.call("remove_style_rule", {{"key", "chat|prefer|hi|hello"}}, "pill")->resolved);
  settings::Settings stored = app.state().settings.copy();
  EXPECT_EQ(stored.style_rules, std::vector<settings::Rule>{kept});
  EXPECT_EQ(stored.style_seen.size(), 1u);
  EXPECT_EQ(settings::read_settings(app.data()).settings.style_rules, std::vector<settings::Rule>{kept});
  EXPECT_EQ(app.events("main"), std::vector<std::string>{"settings-changed"});
}

TEST_F(CoreCommands, DeleteHistoryRemovesEveryEntryOfThatTimeAndAlwaysWrites) {
  // The time 5 stands on both sides of 7, so stopping at the first match would leave an entry
  // behind.
  put_history({{.at = 5, .text = "a"}, {.at = 7, .text = "b"}, {.at = 5, .text = "c"}});
  ASSERT_TRUE(app.call("delete_history", {{"at", 5}})->resolved);
  ASSERT_EQ(stored_history().size(), 1u);
  EXPECT_EQ(stored_history()[0].text, "b");
  EXPECT_EQ(settings::read_history(app.data()).record, stored_history());
  // With the file gone, a delete for a time that matches nothing must still bring it back.
  fs::remove(app.data() / "history.json");
  ASSERT_TRUE(app.call("delete_history", {{"at", 6}})->resolved);
  EXPECT_EQ(stored_history().size(), 1u);
  EXPECT_TRUE(fs::exists(app.data() / "history.json"));
  block_file(app.data() / "history.json");
  // Without a time every entry goes. Memory is emptied even though the blocked file makes the
  // command fail.
  auto failed = app.call("delete_history");
  ASSERT_TRUE(failed);
  EXPECT_FALSE(failed->resolved);
  EXPECT_TRUE(stored_history().empty());
}

TEST_F(CoreCommands, ResetUsageEmptiesTheRecordAndItsFile) {
  {
    auto usage = app.state().usage.lock();
    usage->words = 12;
    usage->unsent = {"2026-01-01"};
    usage->reported = true;
  }
  ASSERT_TRUE(app.call("reset_usage")->resolved);
  EXPECT_EQ(app.state().usage.copy(), settings::Usage{});
  EXPECT_EQ(settings::read_usage(app.data()).record, settings::Usage{});
  // Checked apart from the content, since reading back an empty record does not by itself show
  // that a file was written.
  EXPECT_TRUE(fs::exists(app.data() / "usage.json"));
  app.state().usage.lock()->words = 3;
  block_file(app.data() / "usage.json");
  auto failed = app.call("reset_usage");
  ASSERT_TRUE(failed);
  EXPECT_FALSE(failed->resolved);
}

TEST_F(CoreCommands, LocalRemoveKnowsOnlyTheTwoModels) {
  for (std::string command : {"local_remove", "local_download"}) {
    // The id must be exactly base or small: another case, an empty id or a path that ends in a
    // model's name is refused by both commands.
    for (std::string id : {"Base", "SMALL", "tiny", "", "../small"}) {
      auto answer = app.call(command, {{"id", id}});
      ASSERT_TRUE(answer);
      EXPECT_FALSE(answer->resolved) << command << " " << id;
      EXPECT_EQ(answer->value, "Unknown model") << command << " " << id;
    }
  }
  EXPECT_TRUE(app.call("local_remove", {{"id", "small"}})->resolved);  // never downloaded
  fs::create_directories(app.data() / "models" / "base");
  testing::write_file(app.data() / "models" / "base" / "config.json", "{}");
  EXPECT_TRUE(app.call("local_remove", {{"id", "base"}})->resolved);
  EXPECT_FALSE(fs::exists(app.data() / "models" / "base"));
  // Only the model's own folder goes; the one above it stays for the others.
  EXPECT_TRUE(fs::exists(app.data() / "models"));
}

TEST_F(CoreCommands, TheAssistantRegistrationGoesThroughTheTable) {
  // These three objects depend on each other in this order. Going out of scope backwards, the
  // override ends before the paths it refers to, and those before their folder.
  testing::TempDir config;
  platform_fake::FakeProgramPaths paths("/opt/tirnel/tirnel", config.path());
  const platform::ScopedProgramPaths use(paths);
  auto status = app.call("mcp_setup");
  ASSERT_TRUE(status && status->resolved);
  EXPECT_EQ(status->value["claudeInstalled"], false);
  EXPECT_TRUE(status->value["snippet"].is_string());
  auto connect = app.call("mcp_connect_claude");
  ASSERT_TRUE(connect);
  EXPECT_FALSE(connect->resolved);
  EXPECT_TRUE(connect->value.is_string());
}

TEST_F(CoreCommands, BringToFrontCreatesAndShowsTheMainWindow) {
  // Closed first, so the command has to create the window again and not merely raise it.
  app.host().close_window("main");
  ASSERT_TRUE(app.call("bring_to_front")->resolved);
  ASSERT_TRUE(app.host().windows.contains("main"));
  EXPECT_TRUE(app.host().windows.at("main").visible);
  EXPECT_TRUE(app.host().windows.at("main").focused);
}

TEST_F(CoreCommands, ThePillsOwnCommands) {
  app.host().windows.at("pill").ignores_cursor = true;
  ASSERT_TRUE(app.call("reminder_showing", nlohmann::json::object(), "pill")->resolved);
  EXPECT_FALSE(app.host().windows.at("pill").ignores_cursor);
  // The pause flag belongs to the process, not to this app, so its start value is read and not
  // assumed. Each call flips the flag and answers the new value: from false, the answers are true
  // and then false, which also restores it.
  const bool paused = state::read_paused().load();
  EXPECT_EQ(app.call("read_pause", nlohmann::json::object(), "pill")->value, !paused);
  EXPECT_EQ(app.call("read_pause", nlohmann::json::object(), "pill")->value, paused);
  // This counter outlives a single test too, so only the step of one is checked.
  const std::uint64_t generation = state::read_generation().load();
  EXPECT_TRUE(app.call("read_stop", nlohmann::json::object(), "pill")->value.is_null());
  EXPECT_EQ(state::read_generation().load(), generation + 1);
}

}  // namespace
}  // namespace tirnel::main
