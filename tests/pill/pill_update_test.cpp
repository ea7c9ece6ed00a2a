// The pill's one channel: payloads by state, delivery to the pill window only, and the log
// line when the pill is gone.

#include "pill/pill_update.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/command_app.h"
#include "support/process_log.h"

namespace tirnel::pill {
namespace {


TEST(PillPayload, EachStateWithItsFieldsAndNothingElse) {
  struct Case {
    PillUpdate update;
    nlohmann::json payload;
  };
  const Case cases[] = {
      {{.state = PillState::idle}, {{"state", "idle"}}},
      {{.state = PillState::listening, .mode = "dictate", .locked = false, .start = true, .is_private = true,
        .sounds = true, .text = ""},
       {{"state", "listening"}, {"mode", "dictate"}, {"locked", false}, {"start", true}, {"private", true},
        {"sounds", true}, {"text", ""}}},
      {{.state = PillState::listening, .warn = ""}, {{"state", "listening"}, {"warn", ""}}},
      {{.state = PillState::thinking, .instruction = "make it shorter"},
       {{"state", "thinking"}, {"instruction", "make it shorter"}}},
      {{.state = PillState::done, .sounds = false, .words = 12, .cost = 0.0025,
        .actions = std::vector<std::string>{"shorter", "undo"}},
       {{"state", "done"}, {"sounds", false}, {"words", 12}, {"cost", 0.0025}, {"instruction", nullptr},
        {"milestone", nullptr}, {"actions", {"shorter", "undo"}}}},
      {{.state = PillState::done, .instruction = "translated", .words = 1, .cost = 0.0, .milestone = 1000},
       {{"state", "done"}, {"instruction", "translated"}, {"words", 1}, {"cost", 0.0}, {"milestone", 1000}}},
      {{.state = PillState::learned, .word = "iPhone", .updated = true},
       {{"state", "learned"}, {"word", "iPhone"}, {"updated", true}}},
      {{.state = PillState::learned, .rule = "No em dashes in chat", .rule_key = "chat|no_em_dash||-"},
       {{"state", "learned"}, {"rule", "No em dashes in chat"}, {"ruleKey", "chat|no_em_dash||-"}}},
      {{.state = PillState::meeting, .id = 1767225600000, .kind = "detected", .app = "Zoom"},
       {{"state", "meeting"}, {"id", 1767225600000}, {"kind", "detected"}, {"title", nullptr}, {"app", "Zoom"}}},
      {{.state = PillState::meeting_end, .id = 7}, {{"state", "meeting-end"}, {"id", 7}}},
      {{.state = PillState::event, .id = 3,
        .event = settings::NewEvent{"Lunch", "2026-01-02", "12:00", std::nullopt, "", ""}},
       {{"state", "event"}, {"id", 3},
        {"event", {{"title", "Lunch"}, {"date", "2026-01-02"}, {"start", "12:00"}, {"end", nullptr},
                   {"location", ""}, {"notes", ""}}}}},
      {{.state = PillState::task_confirm, .text = "Send it?"}, {{"state", "task-confirm"}, {"text", "Send it?"}}},
      {{.state = PillState::reminder_set, .text = "Call Anna", .id = 9},
       {{"state", "reminder-set"}, {"text", "Call Anna"}, {"id", 9}}},
      {{.state = PillState::reminder, .sounds = true, .text = "Call Anna", .id = 9},
       {{"state", "reminder"}, {"sounds", true}, {"text", "Call Anna"}, {"id", 9}}},
  };
  for (const Case& c : cases) EXPECT_EQ(pill_payload(c.update), c.payload) << c.payload.dump();
}

TEST(PillPayload, KeysInByteOrder) {
  const std::string written =
      pill_payload({.state = PillState::learned, .rule = "r", .rule_key = "k"}).dump();
  EXPECT_EQ(written, R"({"rule":"r","ruleKey":"k","state":"learned"})");
}

TEST(PillStateName, SixteenDistinctNames) {
  std::set<std::string_view> names;
  for (int state = 0; state <= static_cast<int>(PillState::reminder); ++state) {
    names.insert(pill_state_name(static_cast<PillState>(state)));
  }
  EXPECT_EQ(names, (std::set<std::string_view>{"idle", "listening", "thinking", "done", "learned", "toast", "error",
                                               "rescue", "meeting", "meeting-end", "event", "reading", "task",
                                               "task-confirm", "reminder-set", "reminder"}));
}

TEST(UpdatePill, GoesToThePillWindowOnly) {
  testing::CommandApp app;
  show_error(app.app(), "Something went wrong. Try again.");
  const auto& events = app.host().events_of("pill");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "pill");
  EXPECT_EQ(events[0].second, (nlohmann::json{{"state", "error"}, {"text", "Something went wrong. Try again."}}));
  EXPECT_TRUE(app.host().events_of("main").empty());
}

TEST(UpdatePill, WithoutThePillOnlyALogLine) {
  testing::CommandApp app;
  app.host().close_window("pill");
  testing::LogWatch log;
  update_pill(app.app(), {.state = PillState::toast, .text = "Copied"});
  show_error(app.app(), "x");
  const std::string lines = log.new_lines();
  EXPECT_THAT(lines, ::testing::HasSubstr("UTC  pill: update not delivered: no window labelled pill\n"));
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2);
  EXPECT_TRUE(app.host().events_of("main").empty());
}

}  // namespace
}  // namespace tirnel::pill
