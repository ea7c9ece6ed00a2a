// Reminders through the application: stored with a confirmation and an Undo, shown once when
// due and taken out of the file, removed by the pill's command; time on the virtual clock.

#include "actions/reminders.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>

#include "runtime/async_runtime.h"
#include "runtime/files.h"
#include "runtime/local_time.h"
#include "runtime/virtual_clock.h"
#include "support/command_app.h"
#include "support/descriptors.h"
#include "support/file_size_limit.h"
#include "support/process_log.h"
#include "support/temp_dir.h"

namespace tirnel::actions {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

class Reminders : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return app.data() / "reminders.json"; }
  void write(const std::string& content) { std::ofstream(file(), std::ios::binary) << content; }
  std::string read() const { return runtime::read_file(file(), 1 << 20).value(); }
  std::string kept() const {
    auto bytes = runtime::read_file(app.data() / "reminders.json.bad", 1 << 20);
    return bytes ? *bytes : std::string();
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> texts;
    const auto reminders = load_reminders(app.data());
    for (const Reminder& reminder : reminders.value()) texts.push_back(reminder.text);
    return texts;
  }
  std::vector<std::pair<std::string, nlohmann::json>> pill_events() { return app.host().events_of("pill"); }
  bool clickable() { return !app.host().windows.at("pill").ignores_cursor; }
  std::int64_t now_ms() const { return static_cast<std::int64_t>(runtime::now_millis()); }

  runtime::VirtualClock clock;
  runtime::ScopedClock installed{clock};
  testing::CommandApp app;
};

TEST_F(Reminders, SetStoresConfirmsAndOffersTheUndoForSixSeconds) {
  testing::LogWatch log;
  auto set = set_reminder(app.app(), VoiceAction{.kind = "remind", .said = "remind me in 20 minutes to stretch"});
  ASSERT_TRUE(set) << set.error();
  EXPECT_EQ(*set, "");
  const std::int64_t id = now_ms();
  EXPECT_EQ(read(), fmt::format(R"([{{"id":{},"at":{},"text":"Stretch"}}])", id, id + 20 * 60 * 1000));
  const auto events = pill_events();
  ASSERT_EQ(events.size(), 1u);
  const nlohmann::json& payload = events[0].second;
  EXPECT_EQ(payload["state"], "reminder-set");
  EXPECT_EQ(payload["id"], id);
  EXPECT_THAT(payload["text"].get<std::string>(), HasSubstr("Reminder at "));
  EXPECT_THAT(log.new_lines(), HasSubstr("action: reminder set"));

  app.host().drain();
  EXPECT_TRUE(clickable());
  clock.advance(6s - 1ns);
  app.host().drain();
  EXPECT_TRUE(clickable());
  clock.advance(1ns);
  app.host().drain();
  EXPECT_FALSE(clickable());
}

TEST_F(Reminders, ANewReminderIsAppendedAndAMalformedFileStartsAfresh) {
  write("not json");
  ASSERT_TRUE(set_reminder(app.app(), VoiceAction{.kind = "remind", .said = "in 5 minutes", .body = "tea"}));
  clock.advance(1ms);
  ASSERT_TRUE(set_reminder(app.app(), VoiceAction{.kind = "remind", .said = "in an hour about lunch"}));
  EXPECT_EQ(texts(), (std::vector<std::string>{"tea", "Lunch"}));
  EXPECT_EQ(kept(), "not json");
}

// Whatever the damage, the entries that still read stay, and the file as it was is kept
// beside it before the first save drops the rest.
TEST_F(Reminders, ADamagedFileKeepsEveryReadableReminderAndItsBytes) {
  const std::string one = R"({"id":1,"at":4102444800000,"text":"one"})";
  const std::string two = R"({"id":2,"at":4102448400000,"text":"two"})";
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> readable;
  };
  const Case cases[] = {
      {"a time in words", fmt::format(R"([{},{{"id":3,"at":"tomorrow","text":"x"}},{}])", one, two), {"one", "two"}},
      {"a missing text", fmt::format(R"([{},{{"id":3,"at":5}},{}])", one, two), {"one", "two"}},
      {"a time out of range", fmt::format(R"([{},{{"id":3,"at":9223372036854775808,"text":"x"}},{}])", one, two),
       {"one", "two"}},
      {"a bare word", fmt::format(R"([{},{{"id":3,"at":tomorrow,"text":"x, [y"}},{}])", one, two), {"one", "two"}},
      {"not an object", fmt::format("[{}, 7, {}]", one, two), {"one", "two"}},
      {"not UTF-8", fmt::format("[{},{{\"id\":3,\"at\":5,\"text\":\"\xff\"}},{}]", one, two), {"one", "two"}},
      {"cut short", fmt::format(R"([{},{},{{"id":3,"at")", one, two), {"one", "two"}},
      {"cut after an entry", fmt::format("[{},{}", one, two), {"one", "two"}},
      {"an object", one, {}},
      {"not JSON", "reminders", {}},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(app.data() / "reminders.json.bad");
    write(c.file);
    testing::LogWatch log;
    ASSERT_TRUE(set_reminder(app.app(), VoiceAction{.kind = "remind", .said = "in 5 minutes", .body = "new"})) << c.name;
    std::vector<std::string> expected = c.readable;
    expected.push_back("new");
    EXPECT_EQ(texts(), expected) << c.name;
    EXPECT_EQ(kept(), c.file) << c.name;
    EXPECT_THAT(log.new_lines(), HasSubstr("kept as reminders.json.bad")) << c.name;
  }
}

// The due check and the Undo read a damaged file the same way; the due check, which finds
// it every 15 seconds until something is saved, keeps and logs it once.
TEST_F(Reminders, TheDueCheckAndTheUndoKeepTheReadableRemindersOfADamagedFile) {
  const std::string damaged = fmt::format(
      R"([{{"id":1,"at":{},"text":"later"}},{{"id":3,"at":"tomorrow","text":"bad"}},{{"id":2,"at":{},"text":"due"}}])",
      now_ms() + 60000, now_ms());
  struct Case {
    const char* name;
    std::function<void()> operation;
    std::vector<std::string> stay;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {"due check", [&] { show_due_reminders(app.app()); }, {"later"}, {"due"}},
      {"undo", [&] { ASSERT_TRUE(app.call("reminder_remove", {{"id", 2}}, "pill")); }, {"later"}, {}},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(app.data() / "reminders.json.bad");
    app.host().clear_events("pill");
    write(damaged);
    c.operation();
    EXPECT_EQ(texts(), c.stay) << c.name;
    EXPECT_EQ(kept(), damaged) << c.name;
    std::vector<std::string> shown;
    for (const auto& [name, payload] : pill_events()) {
      if (payload["state"] == "reminder") shown.push_back(payload["text"]);
    }
    EXPECT_EQ(shown, c.shown) << c.name;
  }

  std::filesystem::remove(app.data() / "reminders.json.bad");
  write(R"([{"id":1,"at":4102444800000,"text":"later"},{"id":2,"at":"soon","text":"x"}])");
  testing::LogWatch log;
  for (int check = 0; check < 3; ++check) show_due_reminders(app.app());
  const std::string lines = log.new_lines();
  EXPECT_NE(lines.find("kept as"), std::string::npos);
  EXPECT_EQ(lines.find("kept as"), lines.rfind("kept as")) << lines;
}

// A file too large to read is found at every due check as well, and logged at the first.
TEST_F(Reminders, AnOversizedFileIsLoggedOnceOverManyDueChecks) {
  write("");
  std::filesystem::resize_file(file(), std::uintmax_t{1} << 30);  // sparse
  testing::LogWatch log;
  for (int check = 0; check < 3; ++check) show_due_reminders(app.app());
  const std::string lines = log.new_lines();
  EXPECT_NE(lines.find("too large to read"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("too large to read"), lines.rfind("too large to read")) << lines;
  std::filesystem::remove(file());
  std::filesystem::remove(app.data() / "reminders.json.bad");
}

// A damaged file that cannot be kept aside (every name for a copy is taken by earlier ones) is
// not saved over: nothing is stored, and the user hears why.
TEST_F(Reminders, ADamagedFileThatCannotBeKeptIsLeftAsItIs) {
  const std::string damaged = R"([{"id":1,"at":1,"text":"due"},{"id":2,"at":"soon","text":"x"}])";
  write(damaged);
  std::filesystem::create_directories(app.data() / "reminders.json.bad" / "in the way");
  for (int number = 2; number <= 10; ++number) {
    std::filesystem::create_directories(app.data() / fmt::format("reminders.json.bad.{}", number) / "in the way");
  }
  auto set = set_reminder(app.app(), VoiceAction{.kind = "remind", .said = "in 5 minutes", .body = "new"});
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error(), "Couldn't save the reminder: reminders.json is damaged and couldn't be kept as reminders.json.bad.");
  show_due_reminders(app.app());
  ASSERT_TRUE(app.call("reminder_remove", {{"id", 1}}, "pill"));
  EXPECT_EQ(read(), damaged);
  EXPECT_TRUE(pill_events().empty());
}

// A damaged file set aside, a save, and the file damaged again: the second copy goes beside the
// first, whose reminders stay whole.
TEST_F(Reminders, ASecondDamagedFileIsKeptBesideTheFirstCopy) {
  const std::string first = R"([{"id":1,"at":4102444800000,"text":"one"},{"id":2,"at":"soon","text":"x"}])";
  write(first);
  ASSERT_TRUE(set_reminder(app.app(), VoiceAction{.kind = "remind", .said = "in 5 minutes", .body = "tea"}));
  const std::string second = R"([{"id":3,"at":4102444800000,"text":"three"},{"id":4,"at":"soon","text":"y"}])";
  write(second);
  show_due_reminders(app.app());
  EXPECT_EQ(kept(), first);
  EXPECT_EQ(runtime::read_file(app.data() / "reminders.json.bad.2", 1 << 20).value(), second);
}

// A file that can't be read for the moment (no descriptor to spare) is neither damaged nor
// empty: a set and an Undo fail with a sentence and change nothing, the due check waits for
// its next round, nothing is set aside, and the next try of each works on every reminder.
TEST_F(Reminders, AFileThatCantBeReadForNowFailsTheSetAndTheUndoAndWaitsForTheNextCheck) {
  if (!testing::descriptors_can_be_taken()) GTEST_SKIP() << "a sanitizer needs descriptors of its own";
  const std::string stored = fmt::format(R"([{{"id":1,"at":4102444800000,"text":"later"}},{{"id":2,"at":{},"text":"due"}}])",
                                         now_ms());
  write(stored);
  const std::string why = "reminders.json can't be read right now (Too many open files)";
  // The local time zone is read from its file at its first use, which the program's start has
  // long made by the time a reminder is set; without a descriptor it could not be read.
  (void)runtime::local_date(runtime::WallTime{});
  {
    const testing::DescriptorsTaken taken;
    auto set = set_reminder(app.app(), VoiceAction{.kind = "remind", .said = "in 5 minutes", .body = "tea"});
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error(), "Couldn't save the reminder: " + why + ".");
    show_due_reminders(app.app());
    const auto undo = remove_reminder(app.app(), 1);
    ASSERT_FALSE(undo.ok());
    EXPECT_EQ(undo.error(), "Couldn't remove the reminder: " + why + ".");
  }
  EXPECT_EQ(read(), stored);
  EXPECT_FALSE(std::filesystem::exists(app.data() / "reminders.json.bad"));
  EXPECT_TRUE(pill_events().empty());

  ASSERT_TRUE(set_reminder(app.app(), VoiceAction{.kind = "remind", .said = "in 5 minutes", .body = "tea"}));
  EXPECT_EQ(texts(), (std::vector<std::string>{"later", "due", "tea"}));
  show_due_reminders(app.app());
  std::vector<std::string> shown;
  for (const auto& [name, payload] : pill_events()) {
    if (payload["state"] == "reminder") shown.push_back(payload["text"]);
  }
  EXPECT_EQ(shown, std::vector<std::string>{"due"});
  ASSERT_TRUE(remove_reminder(app.app(), 1).ok());
  EXPECT_EQ(texts(), std::vector<std::string>{"tea"});
  EXPECT_FALSE(std::filesystem::exists(app.data() / "reminders.json.bad"));
}

// An input/output error (a bad sector: here a link to a file whose every read fails so) fails
// only the read, where the save of a new list would still go through: the set must fail rather
// than store the new reminder alone, and the due check must not set the file aside. Once the
// file reads again, every reminder is there.
TEST_F(Reminders, AFileThatFailsItsReadsIsNotReplacedByTheNewReminder) {
  const std::string stored = R"([{"id":1,"at":4102444800000,"text":"later"}])";
  const std::filesystem::path healthy = app.data() / "healthy.json";
  testing::write_file(healthy, stored);
  std::filesystem::create_symlink("/proc/self/mem", file());
  auto set = set_reminder(app.app(), VoiceAction{.kind = "remind", .said = "in 5 minutes", .body = "tea"});
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error(), "Couldn't save the reminder: reminders.json can't be read right now (Input/output error).");
  show_due_reminders(app.app());
  EXPECT_TRUE(std::filesystem::is_symlink(file()));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(app.data() / "reminders.json.bad")));
  EXPECT_TRUE(pill_events().empty());

  std::filesystem::remove(file());
  std::filesystem::create_symlink(healthy, file());
  ASSERT_TRUE(set_reminder(app.app(), VoiceAction{.kind = "remind", .said = "in 5 minutes", .body = "tea"}));
  EXPECT_EQ(texts(), (std::vector<std::string>{"later", "tea"}));
}

// The same through the pill's command: the Undo's failure is its answer.
TEST_F(Reminders, AnUndoThatCantReadTheFileAnswersWhy) {
  if (!testing::descriptors_can_be_taken()) GTEST_SKIP() << "a sanitizer needs descriptors of its own";
  write(R"([{"id":7,"at":4102444800000,"text":"a"}])");
  std::optional<testing::CommandAnswer> answer;
  {
    const testing::DescriptorsTaken taken;
    answer = app.call("reminder_remove", {{"id", 7}}, "pill");
  }
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->resolved);
  EXPECT_EQ(answer->value, "Couldn't remove the reminder: reminders.json can't be read right now (Too many open files).");
  EXPECT_EQ(texts(), std::vector<std::string>{"a"});
}

// On a full disk the reminder is not confirmed; the file keeps what it held and no part of
// the new one is left anywhere in the folder.
TEST_F(Reminders, AReminderThatCannotBeSavedIsNotConfirmed) {
  const std::string earlier = R"([{"id":1,"at":4102444800000,"text":"one"},{"id":2,"at":4102448400000,"text":"two"}])";
  for (const std::optional<std::string>& stored : {std::optional<std::string>(), std::optional<std::string>(earlier)}) {
    std::filesystem::remove(file());
    if (stored) write(*stored);
    runtime::Result<std::string> set = std::string();
    {
      const testing::FileSizeLimit full_disk(16);
      set = set_reminder(app.app(), VoiceAction{.kind = "remind", .said = "in 5 minutes", .body = "tea"});
    }
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error(), "Couldn't save the reminder: File too large.");
    EXPECT_EQ(std::filesystem::exists(file()), stored.has_value());
    if (stored) {
      EXPECT_EQ(read(), *stored);
    }
    for (const auto& entry : std::filesystem::directory_iterator(app.data())) {
      EXPECT_EQ(entry.path().filename(), "reminders.json") << "left behind";
    }
    EXPECT_TRUE(pill_events().empty());
  }
}

TEST_F(Reminders, AnUnreadableTimeStoresNothingAndLeavesThePill) {
  auto set = set_reminder(app.app(), VoiceAction{.kind = "remind", .said = "remind me to call mom"});
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error(), "Say when, like \"in 20 minutes\" or \"at 4\".");
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_TRUE(pill_events().empty());
}

TEST_F(Reminders, ADueReminderIsShownOnceAndLeavesTheFile) {
  const std::int64_t now = now_ms();
  write(fmt::format(R"([{{"id":1,"at":{},"text":"later"}},{{"id":2,"at":{},"text":"now"}},{{"id":3,"at":{},"text":"last"}}])",
                    now + 60000, now, now + 120000));
  runtime::async_runtime().spawn(run_reminders(&app.app()));
  ASSERT_TRUE(clock.wait_for_pending(1));
  clock.advance(15s - 1ns);
  EXPECT_TRUE(pill_events().empty());
  clock.advance(1ns);
  ASSERT_TRUE(clock.wait_for_pending(1));  // back at its wait: the check is done
  EXPECT_EQ(read(), fmt::format(R"([{{"id":1,"at":{},"text":"later"}},{{"id":3,"at":{},"text":"last"}}])", now + 60000,
                                now + 120000));
  ASSERT_EQ(pill_events().size(), 1u);
  EXPECT_EQ(pill_events()[0].second, (nlohmann::json{{"state", "reminder"}, {"id", 2}, {"text", "now"}, {"sounds", true}}));
  app.host().drain();
  EXPECT_TRUE(clickable());

  clock.advance(15s);
  ASSERT_TRUE(clock.wait_for_pending(1));
  EXPECT_EQ(pill_events().size(), 1u);
}

// On a full disk the due reminder stays in the file; it is shown once all the same, and
// leaves the file at the first check that can save.
TEST_F(Reminders, ADueReminderThatCannotLeaveTheFileIsStillShownOnce) {
  const std::int64_t now = now_ms();
  const std::string later = fmt::format(R"({{"id":1,"at":{},"text":"later"}})", now + 60000);
  write(fmt::format(R"([{},{{"id":2,"at":{},"text":"now"}}])", later, now));
  {
    const testing::FileSizeLimit full_disk(16);
    show_due_reminders(app.app());
    show_due_reminders(app.app());
  }
  ASSERT_EQ(pill_events().size(), 1u);
  EXPECT_EQ(pill_events()[0].second["id"], 2);
  EXPECT_THAT(read(), HasSubstr(R"("text":"now")"));

  show_due_reminders(app.app());
  EXPECT_EQ(pill_events().size(), 1u);
  EXPECT_EQ(read(), "[" + later + "]");
}

TEST_F(Reminders, NothingDueLeavesTheFileAsItWas) {
  const std::string stored = fmt::format(R"([ {{"id":1,"at":{},"text":"later"}} ])", now_ms() + 60000);
  write(stored);
  show_due_reminders(app.app());
  EXPECT_EQ(read(), stored);
  EXPECT_TRUE(pill_events().empty());
}

TEST_F(Reminders, RemoveCommandDropsTheIdAndMakesThePillClickThrough) {
  write(R"([{"id":7,"at":1,"text":"a"},{"id":8,"at":2,"text":"b"},{"id":7,"at":3,"text":"c"}])");
  (void)app.app().window("pill")->set_ignore_cursor_events(false);
  testing::LogWatch log;
  auto answer = app.call("reminder_remove", {{"id", 7}}, "pill");
  ASSERT_TRUE(answer && answer->resolved) << (answer ? answer->value.dump() : "no answer");
  EXPECT_EQ(answer->value, nullptr);
  EXPECT_EQ(read(), R"([{"id":8,"at":2,"text":"b"}])");
  EXPECT_THAT(log.new_lines(), HasSubstr("action: reminder removed"));
  EXPECT_FALSE(clickable());

  testing::LogWatch again;
  const std::string before = read();
  ASSERT_TRUE(app.call("reminder_remove", {{"id", 7}}, "pill"));
  EXPECT_EQ(read(), before);
  EXPECT_THAT(again.new_lines(), Not(HasSubstr("reminder removed")));
}

TEST_F(Reminders, RemoveCommandRefusesAnUnreadableId) {
  auto answer = app.call("reminder_remove", {{"id", "seven"}}, "pill");
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->resolved);
}

}  // namespace
}  // namespace tirnel::actions
