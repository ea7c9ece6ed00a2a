// The dispatcher through the real command bridge: exact names, argument reading with its
// rejection sentences, the injected state, answers of synchronous and asynchronous bodies.

#include <gtest/gtest.h>

#include <string>

#include "main/dispatch.h"
#include "support/command_app.h"

namespace tirnel::main {
namespace {

namespace json_kit = tirnel::json;
using namespace commands;
using testing::CommandApp;

// Repeats the name exactly as sent, so a trailing space shows up inside the sentence.
std::string not_found(const std::string& name) { return "Command " + name + " not found"; }

TEST(Dispatch, OnlyTheExactNameIsACommand) {
  CommandApp app;
  // Wrong case, a trailing space and a missing last letter come first: names are neither trimmed,
  // folded nor matched by their beginning. The rest are whole words that the table does not hold.
  for (std::string name : {"Bring_to_front", "bring_to_front ", "BRING_TO_FRONT", "bring_to_fron", "connect_key",
                           "remove_key", "save_providers", "open_link"}) {
    auto answer = app.call(name);
    ASSERT_TRUE(answer) << name;
    EXPECT_FALSE(answer->resolved) << name;
    EXPECT_EQ(answer->value, not_found(name));
  }
  auto answer = app.call("bring_to_front");
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->resolved);
  EXPECT_TRUE(answer->value.is_null());
}

// For an unknown name the dispatcher returns false and does not touch the answer callback, so its
// caller has to reply. For a known one it returns true and the reply is the command's own.
TEST(Dispatch, DispatchCommandLeavesAnUnknownNameUnanswered) {
  CommandApp app;
  bool answered = false;
  shell::Invocation call{"main", std::string(shell::app_origin), "bring_to_front ", nlohmann::json::object(),
                         [&](bool, nlohmann::ordered_json) { answered = true; }};
  EXPECT_FALSE(dispatch_command(app.app(), call));
  EXPECT_FALSE(answered);
  // The same invocation is used again, now with the exact name. The command is synchronous, so the
  // callback has run by the time the dispatcher returns.
  call.command = "bring_to_front";
  EXPECT_TRUE(dispatch_command(app.app(), call));
  EXPECT_TRUE(answered);
}

TEST(Dispatch, AnAsynchronousCommandIsTakenAtOnceAndRejectedByItsTask) {
  CommandApp app;
  // The answer comes from a task, perhaps after the dispatcher has returned, so it travels through
  // a channel and not a local flag.
  auto [sender, receiver] = runtime::unbounded<std::string>();
  shell::Invocation call{"main", std::string(shell::app_origin), "notes_start", nlohmann::json{{"kind", 5}},
                         [sender](bool, nlohmann::ordered_json value) mutable { sender.send(value.get<std::string>()); }};
  // True means only that the command was taken. Even its bad argument is reported later, through
  // the callback.
  EXPECT_TRUE(dispatch_command(app.app(), call));
  // The wait is bounded: if no answer comes in ten seconds the result is empty and the comparison
  // fails instead of hanging.
  EXPECT_EQ(receiver.recv_for(std::chrono::seconds(10)),
            "invalid args `kind` for command `notes_start`: invalid type: integer `5`, expected a string");
}

// A call that must fail and the whole sentence it is rejected with, compared word for word.
struct Rejected {
  std::string command;
  nlohmann::json args;
  std::string answer;
};

// Each call fails in its argument reading, so its body never runs.
TEST(Dispatch, ArgumentFailuresAreRejectedWithTheirSentence) {
  // A number of the right kind but out of range is an invalid value, another kind an invalid type:
  // for u64, -1 is the first and 1.5 the second. 4294967296 is 2^32, one more than a u32 holds.
  // Arguments are looked up by their camel-case keys, so login_id does not count as loginId.
  const std::vector<Rejected> cases = {
      {"notes_keep", {{"id", 5}},
       "invalid args `keep` for command `notes_keep`: command notes_keep missing required key keep"},
      {"cloud_poll_login", {{"login_id", "abc"}},
       "invalid args `loginId` for command `cloud_poll_login`: command cloud_poll_login missing required key loginId"},
      {"delete_history", {{"at", -1}},
       "invalid args `at` for command `delete_history`: invalid value: integer `-1`, expected u64"},
      {"delete_history", {{"at", 1.5}},
       "invalid args `at` for command `delete_history`: invalid type: floating point `1.5`, expected u64"},
      {"window_key", {{"vk", 4294967296ULL}, {"down", true}},
       "invalid args `vk` for command `window_key`: invalid value: integer `4294967296`, expected u32"},
      {"window_key", {{"vk", 65}, {"down", "yes"}},
       "invalid args `down` for command `window_key`: invalid type: string \"yes\", expected a boolean"},
      {"set_shortcut", {{"action", "dictate"}, {"keys", {17, -2}}},
       "invalid args `keys` for command `set_shortcut`: invalid value: integer `-2`, expected u32"},
      {"set_shortcut", {{"action", "dictate"}, {"keys", "17"}},
       "invalid args `keys` for command `set_shortcut`: invalid type: string \"17\", expected a sequence"},
      {"workspace_select", {{"id", "42"}},
       "invalid args `id` for command `workspace_select`: invalid type: string \"42\", expected u64"},
      {"notes_start", {{"kind", 5}},
       "invalid args `kind` for command `notes_start`: invalid type: integer `5`, expected a string"},
      {"save_settings", {{"settings", {{"privacy", "on"}}}},
       "invalid args `settings` for command `save_settings`: invalid type: string \"on\", expected a boolean"},
      {"save_settings", {{"settings", 3}},
       "invalid args `settings` for command `save_settings`: invalid type: integer `3`, expected struct Settings"},
      {"calendar_add", {{"event", {{"date", "2026-01-01"}}}},
       "invalid args `event` for command `calendar_add`: missing field `title`"},
      // The first failing argument is the one named: later ones are not read.
      {"notes_followup", {{"index", "x"}},
       "invalid args `id` for command `notes_followup`: command notes_followup missing required key id"},
      // A payload that is not an object has none of the keys.
      {"notes_get", nlohmann::json::array({1}), "invalid args `id` for command `notes_get`: command notes_get missing required key id"},
      {"delete_history", nlohmann::json::binary({1, 2, 3}),
       "invalid args `at` for command `delete_history`: command delete_history expected a value for key at but the "
       "IPC call used a bytes payload"},
  };
  CommandApp app;
  for (const Rejected& rejected : cases) {
    auto answer = app.call(rejected.command, rejected.args);
    ASSERT_TRUE(answer) << rejected.command;
    EXPECT_FALSE(answer->resolved) << rejected.command;
    EXPECT_EQ(answer->value, rejected.answer);
  }
}

TEST(Dispatch, ArgumentsThatReadRunTheBody) {
  CommandApp app;
  // An unknown member is ignored and the body answers with no result.
  auto key = app.call("window_key", {{"vk", 65}, {"down", true}, {"other", "ignored"}});
  ASSERT_TRUE(key);
  EXPECT_TRUE(key->resolved);
  EXPECT_TRUE(key->value.is_null());
  // An asynchronous command's arguments reach its task, which answers.
  auto upcoming = app.call("calendar_upcoming", {{"hours", 36}});
  ASSERT_TRUE(upcoming);
  EXPECT_TRUE(upcoming->resolved);
  EXPECT_EQ(upcoming->value, nlohmann::json::array());  // no calendar connected
}

TEST(Dispatch, AnOptionalArgumentMayBeAbsentOrNull) {
  CommandApp app;
  for (nlohmann::json args : {nlohmann::json::object(), nlohmann::json{{"at", nullptr}}}) {
    // Filled again in each round, because the round before emptied it. With no time given, absent
    // or null, both entries go.
    app.state().history.lock()->assign({{.at = 1, .text = "a"}, {.at = 2, .text = "b"}});
    auto answer = app.call("delete_history", args);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->resolved) << args;
    EXPECT_TRUE(app.state().history.lock()->empty()) << args;
  }
  for (nlohmann::json args : {nlohmann::json::object(), nlohmann::json{{"hours", nullptr}}}) {
    auto answer = app.call("calendar_upcoming", args);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->resolved) << args;
    EXPECT_EQ(answer->value, nlohmann::json::array()) << args;
  }
  // All arguments read, so the call gets as far as the body, which finds no note 7 in the fresh
  // folder. The sentence is the body's, not one about arguments.
  auto followup = app.call("notes_followup", {{"id", 7}, {"index", 0}, {"done", true}});
  ASSERT_TRUE(followup);
  EXPECT_EQ(followup->value, "That note is gone.");
}

// Covers an object with a stray member, a bare string, null and raw bytes. A command that declares
// no keys does not look at its payload, so none of these can make it fail.
TEST(Dispatch, ACommandWithoutKeysRunsWhateverThePayload) {
  for (nlohmann::json payload : {nlohmann::json::object(), nlohmann::json{{"x", 1}}, nlohmann::json("text"), nlohmann::json(nullptr), nlohmann::json::binary({0, 255})}) {
    CommandApp app;
    // Hidden first, and in a new app for each payload, so a visible window proves that this very
    // call ran the body.
    app.host().windows.at("main").visible = false;
    auto answer = app.call("bring_to_front", payload);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->resolved) << payload;
    EXPECT_TRUE(app.host().windows.at("main").visible) << payload;
  }
}

TEST(Dispatch, ACommandThatNeedsTheStateWaitsForIt) {
  // Starts without the state, so a command that needs it is rejected with a sentence naming the
  // command, before its body could use anything.
  CommandApp app(false);
  for (std::string command : {"delete_history", "get_state"}) {
    auto answer = app.call(command);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->value, "state not managed for field `state` on command `" + command +
                                 "`. You must call `.manage()` before using this command");
  }
  // A command without the state does not need it.
  EXPECT_TRUE(app.call("bring_to_front")->resolved);
  // Registering later is enough: the command refused above now runs in the same app.
  app.register_state();
  EXPECT_TRUE(app.call("delete_history")->resolved);
}

TEST(Dispatch, ABodyErrorIsAJsonString) {
  CommandApp app;
  // Three keys pass the check on their number, which leaves the action name as the reason. The
  // error arrives as a bare string, not wrapped in an object.
  auto answer = app.call("set_shortcut", {{"action", "Dictate"}, {"keys", {17, 91, 65}}});
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->resolved);
  EXPECT_EQ(answer->value, "unknown action");
}

TEST(Dispatch, TheDispatcherAnswersFourCommandsItself) {
  // No state is registered, so these four answers cannot depend on it.
  CommandApp app(false);
  EXPECT_EQ(app.call("accessibility_status")->value, true);
  EXPECT_EQ(app.call("microphone_status")->value, "granted");
  EXPECT_TRUE(app.call("open_accessibility")->value.is_null());
  EXPECT_TRUE(app.call("request_microphone")->value.is_null());
}

// Bodies of a table of the test's own: the answer's member order, sync and async alike.
Answer built_value(CommandCall&) { return json_kit::OrderedValue(nlohmann::json{{"zeta", 1}, {"alpha", 2}}); }
// Takes the call by value because a coroutine can go on after its caller has returned; its frame
// then owns what it reads.
boost::asio::awaitable<Answer> record_value(CommandCall) {
  nlohmann::ordered_json record;
  record["zeta"] = 1;
  record["alpha"] = 2;
  co_return record;
}
// The exception text must not reach the window: the test expects a fixed general sentence in its
// place.
Answer throws(CommandCall&) { throw std::runtime_error("boom"); }

TEST(Dispatch, ARecordKeepsItsMemberOrderAndABuiltValueIsSorted) {
  // Handed to the dispatcher as its third argument in place of the default table. It is declared
  // before the app, so it also outlives it.
  CommandTable table;
  table.add_sync("built", main_window, inject_none, {}, built_value);
  table.add_async("record", main_window, inject_none, {}, record_value);
  table.add_sync("throws", main_window, inject_none, {}, throws);
  CommandApp app(false);
  std::vector<std::pair<std::string, std::string>> answers;
  for (std::string command : {"built", "record", "throws"}) {
    // A channel for each call lets synchronous and asynchronous bodies be awaited in the same way.
    auto [sender, receiver] = runtime::unbounded<std::string>();
    shell::Invocation call{"main", std::string(shell::app_origin), command, nlohmann::json::object(),
                           [sender](bool, nlohmann::ordered_json value) mutable { sender.send(value.dump()); }};
    // Holds for the throwing body too: the exception does not get out of the dispatcher, and the
    // command still counts as taken.
    ASSERT_TRUE(dispatch_command(app.app(), call, table));
    // A missing answer is recorded as a word of its own, so the entries keep their places for the
    // checks by index.
    answers.emplace_back(command, receiver.recv_for(std::chrono::seconds(10)).value_or("none"));
  }
  // A plain nlohmann::json object keeps its members sorted by key, so alpha comes first although
  // zeta was written first. An ordered_json keeps the order of insertion, which the next line
  // checks.
  EXPECT_EQ(answers[0].second, R"({"alpha":2,"zeta":1})");
  EXPECT_EQ(answers[1].second, R"({"zeta":1,"alpha":2})");
  EXPECT_EQ(answers[2].second, R"("Something went wrong. Try again.")");
}

}  // namespace
}  // namespace tirnel::main
