// Reminders through the application: stored with a confirmation and an Undo, shown once when
// due and taken out of the file, removed by the pill's command; time on the virtual clock.

#include "actions/reminders.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "runtime/async_runtime.h"
#include "runtime/files.h"
#include "runtime/virtual_clock.h"
#include "support/command_app.h"
#include "support/process_log.h"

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
  std::vector<std::pair<std::string, nlohmann::json>> pill_events() { return app.host().windows.at("pill").events; }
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
  const auto stored = load_reminders(app.data());
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].text, "tea");
  EXPECT_EQ(stored[1].text, "Lunch");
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
