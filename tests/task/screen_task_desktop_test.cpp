// A screen task in the real program, started as a developer starts one, with a later launch:
// the local cloud service plans each step on the snapshot the program sent, and the order
// form in front shows the name typed into its field and the click on its button. The form is
// a GTK window's, and a web page's in a WebKitGTK window, which shows it from a process of
// its own. And a task stopped by the cancel chord of a dictation, with the user's own keys, and
// one that ends beside a reading.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "peers/held_answer.h"
#include "support/entry_window.h"
#include "support/focus_report.h"
#include "support/held_back.h"
#include "support/pill_text.h"
#include "support/signed_in_tirnel.h"
#include "support/temp_dir.h"
#include "support/tirnel_process.h"
#include "support/user_keyboard.h"

// Last: the X11 headers define names (Status, None) that other headers use.
#include "support/bounding_shape.h"

namespace tirnel::task {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Child processes run in real time; this bound only stops a broken run from hanging.
constexpr auto task_patience = 60s;

std::optional<std::uint64_t> item_named(const nlohmann::json& screen, const std::string& role, const std::string& name) {
  for (const nlohmann::json& item : screen.value("items", nlohmann::json::array())) {
    if (item.value("role", "") == role && item.value("name", "") == name) return item.value("i", std::uint64_t{0});
  }
  return std::nullopt;
}

nlohmann::json stop(const std::string& why, const nlohmann::json& screen) {
  return {{"do", "stop"}, {"say", why + " in " + screen.dump()}};
}

// The service's plan, one step a request, by the steps done so far: the name into the field,
// a click on the button, done. An item missing from the screen stops the task with the screen
// it was looked for in.
peers::ServiceAnswer plan_the_order(const peers::CloudRequest& request) {
  const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
  const nlohmann::json screen = body.value("screen", nlohmann::json::object());
  nlohmann::json step;
  switch (body.value("history", nlohmann::json::array()).size()) {
    case 0:
      if (auto field = item_named(screen, "text field", "Full name")) {
        step = {{"do", "type"}, {"item", *field}, {"text", "Ada Lovelace"}, {"say", "Writing the name"}};
      } else {
        step = stop("no Full name field", screen);
      }
      break;
    case 1:
      if (auto button = item_named(screen, "button", "Order")) {
        step = {{"do", "click"}, {"item", *button}, {"say", "Ordering"}};
      } else {
        step = stop("no Order button", screen);
      }
      break;
    default:
      step = {{"do", "done"}, {"say", "Ordered"}};
  }
  return peers::json_answer({{"step", step}});
}

// The developer switches on, with the task trace, and the service's task for the goal of a
// later launch's "--task": "Write to all".
void take_tasks_to_write_to_all(testing::SignedInTirnel& tirnel) {
  testing::write_file(tirnel.data_folder() / "settings.json", R"({"onboarded": true, "developer_switches": true})");
  testing::write_file(tirnel.data_folder() / "debug-tasks", "");
  tirnel.peer().answer("/v1/local", peers::json_answer({{"turn", "turn-1"}}));
  tirnel.peer().answer("/v1/command", peers::json_answer({{"action", {{"kind", "task"}, {"task", "Write to all"}}}}));
}

struct OrderForm {
  const char* name;
  std::string (*program)();
};

void PrintTo(const OrderForm& form, std::ostream* out) { *out << form.name; }

class ScreenTaskOnTheDesktop : public ::testing::TestWithParam<OrderForm> {};

INSTANTIATE_TEST_SUITE_P(Forms, ScreenTaskOnTheDesktop,
                         ::testing::Values(OrderForm{"GtkWindow", &testing::EntryWindow::form_program},
                                           OrderForm{"WebPage", &testing::EntryWindow::page_program}),
                         [](const ::testing::TestParamInfo<OrderForm>& form) { return std::string(form.param.name); });

TEST_P(ScreenTaskOnTheDesktop, AWholeTaskTypesIntoTheNamedFieldAndClicksTheNamedButton) {
  testing::SignedInTirnel tirnel;
  testing::write_file(tirnel.data_folder() / "settings.json", R"({"onboarded": true, "developer_switches": true})");
  testing::write_file(tirnel.data_folder() / "debug-tasks", "");
  tirnel.peer().answer("/v1/local", peers::json_answer({{"turn", "turn-1"}}));
  tirnel.peer().answer("/v1/command",
                       peers::json_answer({{"action", {{"kind", "task"}, {"task", "Order for Ada Lovelace in the form"}}}}));
  tirnel.peer().route("/v1/task/step", plan_the_order);
  ASSERT_TRUE(tirnel.start({}, {"--background"}, "pill")) << tirnel.report();

  testing::EntryWindow form(GetParam().program(), true);
  ASSERT_TRUE(form.ready()) << "the form got no focus\n" << tirnel::testing::focus_report();
  ASSERT_TRUE(tirnel.launch_again({"--task", "order for Ada Lovelace"}));

  ASSERT_TRUE(form.wait_for("text Full name=Ada Lovelace", task_patience)) << tirnel.report();
  ASSERT_TRUE(form.wait_for("clicked Order", task_patience)) << tirnel.report();

  const fs::path trace = tirnel.data_folder() / "task-debug.log";
  const std::string ended = "=== ended: Ok(\"Ordered\")";
  const bool done = testing::pump_until(
      [&] { return fs::exists(trace) && testing::read_file(trace).find(ended) != std::string::npos; }, task_patience);
  ASSERT_TRUE(done) << (fs::exists(trace) ? testing::read_file(trace) : "no trace") << tirnel.report();

  // The service heard of both steps as carried out.
  nlohmann::json last;
  for (const peers::CloudRequest& request : tirnel.peer().requests()) {
    if (request.path() == "/v1/task/step") last = nlohmann::json::parse(request.body);
  }
  ASSERT_EQ(last["history"].size(), 2u) << last.dump();
  EXPECT_EQ(last["history"][0]["did"], "Typed 12 characters into \"Full name\"");
  EXPECT_EQ(last["history"][0]["ok"], true);
  EXPECT_EQ(last["history"][1]["did"], "Clicked \"Order\"");
  EXPECT_EQ(last["history"][1]["ok"], true);
}

// The cancel chord of a dictation during which a task's step came to be confirmed stops the
// task: its question never comes, and the user's next start chord carries nothing out.
TEST(ScreenTaskDuringADictation, TheCancelChordStopsTheTaskAndTheNextStartChordTypesNothing) {
  testing::SignedInTirnel tirnel;
  take_tasks_to_write_to_all(tirnel);
  tirnel.peer().route("/v1/task/step", [](const peers::CloudRequest& request) {
    const nlohmann::json screen = nlohmann::json::parse(request.body, nullptr, false).value("screen", nlohmann::json::object());
    const auto field = item_named(screen, "text field", "Full name");
    if (!field) return peers::json_answer({{"step", stop("no Full name field", screen)}});
    return peers::json_answer({{"step",
                                {{"do", "type"},
                                 {"item", *field},
                                 {"text", "Dear all, the report is attached."},
                                 {"say", "Send it"},
                                 {"confirm", true}}}});
  });
  ASSERT_TRUE(tirnel.start({}, {"--background"}, "pill")) << tirnel.report();
  const fs::path log = tirnel.data_folder() / "tirnel.log";
  const auto logged = [&](const std::string& line) {
    return fs::exists(log) && testing::read_file(log).find(line) != std::string::npos;
  };
  ASSERT_TRUE(testing::pump_until([&] { return logged("hook: keyboard installed"); }, task_patience));
  testing::EntryWindow form(testing::EntryWindow::form_program(), true);
  ASSERT_TRUE(form.ready()) << "the form got no focus\n" << tirnel::testing::focus_report();
  testing::Keyboard keyboard;
  ASSERT_TRUE(keyboard.ready()) << "no Xvfb keyboard device";

  keyboard.user({"+Control_L", "+Super_L"});
  ASSERT_TRUE(testing::pump_until([&] { return logged("recording: mic open"); }, task_patience)) << tirnel.report();
  ASSERT_TRUE(tirnel.launch_again({"--task", "write to all"}));
  const auto asked_for_a_step = [&] {
    for (const peers::CloudRequest& request : tirnel.peer().requests()) {
      if (request.path() == "/v1/task/step") return true;
    }
    return false;
  };
  ASSERT_TRUE(testing::pump_until(asked_for_a_step, task_patience)) << tirnel.report();
  keyboard.user({"+Escape", "-Escape", "-Super_L", "-Control_L"});

  // The task ends on its own; without that, the question comes once the recording is over.
  const fs::path trace = tirnel.data_folder() / "task-debug.log";
  const auto ended = [&] { return fs::exists(trace) && testing::read_file(trace).find("=== ended:") != std::string::npos; };
  EXPECT_TRUE(testing::pump_until([&] { return ended() || testing::pill_text(tirnel.pid()).find("Send it?") != std::string::npos; },
                                  task_patience));
  keyboard.user({"+Control_L", "+Super_L", "-Super_L", "-Control_L"});
  EXPECT_FALSE(form.wait_for("text Full name=Dear all, the report is attached.", std::chrono::seconds(3)))
      << "the stopped task typed its step";
  ASSERT_TRUE(testing::pump_until(ended, task_patience)) << tirnel.report();
  EXPECT_NE(testing::read_file(trace).find("=== ended: Err(\"Stopped\")"), std::string::npos) << testing::read_file(trace);
  EXPECT_FALSE(logged("task: type")) << testing::read_file(log);
}

// A task's question that the late notice of a dictation puts out of sight is no longer the start
// chord's to answer: the service of the dictation the user spoke while the task came answers
// nothing and drops the connection once the question is on the pill, its notice replaces the
// question, and the chord after it starts a dictation, whose words land in the form while
// nothing of the step does. Once the pill is idle again it asks the question again, and the
// chord then answers it.
TEST(ScreenTaskBesideASlowDictation, TheStartChordAfterALateNoticeDictatesAndTheQuestionComesBack) {
  testing::SignedInTirnel tirnel;
  take_tasks_to_write_to_all(tirnel);
  testing::HeldBack asked;
  tirnel.peer().listen().answer(peers::Received::Flush, {}, peers::Then::Drop, 1, asked.wait());
  const std::string words = "Second words.";
  const nlohmann::json summary{{"type", "summary"}, {"cost", 0}, {"turn", "t-2"}, {"text", "second words"}, {"formatted", words}};
  tirnel.peer().listen().answer(peers::Received::Flush, {peers::text_frame(summary.dump())}, peers::Then::StayOpen, 2);
  const std::string step_text = "Dear all, the report is attached.";
  tirnel.peer().route("/v1/task/step", [&](const peers::CloudRequest& request) {
    const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
    if (!body.value("history", nlohmann::json::array()).empty()) return peers::json_answer({{"step", {{"do", "done"}, {"say", "Sent"}}}});
    const nlohmann::json screen = body.value("screen", nlohmann::json::object());
    const auto field = item_named(screen, "text field", "Full name");
    if (!field) return peers::json_answer({{"step", stop("no Full name field", screen)}});
    return peers::json_answer(
        {{"step", {{"do", "type"}, {"item", *field}, {"text", step_text}, {"say", "Send it"}, {"confirm", true}}}});
  });
  ASSERT_TRUE(tirnel.start({}, {"--background"}, "pill")) << tirnel.report();
  const fs::path log = tirnel.data_folder() / "tirnel.log";
  const auto logged = [&](const std::string& line, std::size_t times = 1) {
    if (!fs::exists(log)) return false;
    const std::string text = testing::read_file(log);
    std::size_t found = 0;
    for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++found;
    return found >= times;
  };
  ASSERT_TRUE(testing::pump_until([&] { return logged("hook: keyboard installed"); }, task_patience));
  testing::EntryWindow form(testing::EntryWindow::form_program(), true);
  ASSERT_TRUE(form.ready()) << "the form got no focus\n" << tirnel::testing::focus_report();
  testing::Keyboard keyboard;
  ASSERT_TRUE(keyboard.ready()) << "no Xvfb keyboard device";
  const fs::path speech = testing::speech_file(tirnel.home(), "Testing the microphone, one two three.");
  const auto pill_shows = [&](const std::string& text) {
    return testing::pump_until([&] { return testing::pill_text(tirnel.pid()).find(text) != std::string::npos; }, task_patience);
  };
  const auto typed_the_step = [&] {
    return form.wait_until([&](const std::string& line) { return line.find(step_text) != std::string::npos; },
                           std::chrono::seconds(3));
  };

  keyboard.user({"+Control_L", "+Super_L"});
  ASSERT_TRUE(testing::pump_until([&] { return logged("recording: mic open"); }, task_patience)) << tirnel.report();
  ASSERT_TRUE(tirnel.launch_again({"--task", "write to all"}));
  EXPECT_TRUE(testing::speak_into_microphone(speech));
  keyboard.user({"-Super_L", "-Control_L"});
  ASSERT_TRUE(pill_shows("Send it?")) << tirnel.report();
  asked.let_go();
  ASSERT_TRUE(pill_shows("Couldn't reach Tirnel. Your words are kept.")) << testing::pill_text(tirnel.pid()) << tirnel.report();

  keyboard.user({"+Control_L", "+Super_L"});
  ASSERT_TRUE(testing::pump_until([&] { return logged("recording: mic open", 2); }, std::chrono::seconds(5)))
      << "the start chord after the notice started no dictation\n" << testing::read_file(log);
  EXPECT_TRUE(testing::speak_into_microphone(speech));
  keyboard.user({"-Super_L", "-Control_L"});
  EXPECT_TRUE(form.wait_until([&](const std::string& line) { return line.find(words) != std::string::npos; }, task_patience))
      << "the dictation's words did not land";
  EXPECT_FALSE(logged("task: type")) << testing::read_file(log);

  ASSERT_TRUE(pill_shows("Send it?")) << "the question was not asked again\n" << testing::pill_text(tirnel.pid());
  EXPECT_FALSE(logged("task: type")) << "the step was carried out before it was answered";
  keyboard.user({"+Control_L", "+Super_L", "-Super_L", "-Control_L"});
  EXPECT_TRUE(typed_the_step()) << tirnel.report();
  const fs::path trace = tirnel.data_folder() / "task-debug.log";
  ASSERT_TRUE(testing::pump_until(
      [&] { return fs::exists(trace) && testing::read_file(trace).find("=== ended:") != std::string::npos; }, task_patience));
  EXPECT_NE(testing::read_file(trace).find("=== ended: Ok(\"Sent\")"), std::string::npos) << testing::read_file(trace);
}

// Where the pill's window takes the pointer, as the X server holds it: no rectangle lets
// every click through.
testing::WindowShape pill_input_shape(const std::string& pill) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return {};
  const testing::WindowShape shape = testing::input_shape(display, std::stoul(pill, nullptr, 16));
  XCloseDisplay(display);
  return shape;
}

// A task that ends while a reading gets ready leaves the pill to the reading's buttons: once
// the reading plays, its pause and stop buttons take the clicks that the window is given.
TEST(ScreenTaskBesideAReading, TheReadingsButtonsTakeClicksAfterTheTaskHasEnded) {
  testing::SignedInTirnel tirnel;
  take_tasks_to_write_to_all(tirnel);
  const nlohmann::json read{{"kind", "read"},
                            {"said", "read this to me"},
                            {"body", "A text long enough to be read aloud without the window in front."},
                            {"read", "permit-1"}};
  tirnel.peer().answer_next("/v1/command", {peers::json_answer({{"action", read}})});
  // Twenty seconds of silence at 24 kHz, played in real time on the session's speakers, once
  // the test lets the answer go.
  peers::HeldAnswer held;
  tirnel.peer().answer("/v1/read", held.answer({.content_type = "application/octet-stream",
                                                .chunks = std::vector<std::string>(20, std::string(48000, '\0'))}));
  tirnel.peer().answer("/v1/task/step", peers::json_answer({{"step", {{"do", "done"}, {"say", "Ordered"}}}}));
  ASSERT_TRUE(tirnel.start({}, {"--background"}, "pill")) << tirnel.report();
  const std::string pill = testing::windows_of(tirnel.pid()).at("pill");
  const auto pill_shows = [&](const std::string& text) {
    return testing::pump_until([&] { return testing::pill_text(tirnel.pid()).find(text) != std::string::npos; }, task_patience);
  };

  ASSERT_TRUE(tirnel.launch_again({"--act", "read this to me"}));
  ASSERT_TRUE(pill_shows("Getting it ready")) << testing::pill_text(tirnel.pid()) << tirnel.report();
  const auto takes_clicks = [&] {
    return testing::pump_until([&] { return pill_input_shape(pill).rectangles > 0; }, std::chrono::seconds(5));
  };
  ASSERT_TRUE(takes_clicks()) << "the reading's buttons let every click through from its start";
  ASSERT_TRUE(tirnel.launch_again({"--task", "write to all"}));
  const fs::path trace = tirnel.data_folder() / "task-debug.log";
  ASSERT_TRUE(testing::pump_until(
      [&] { return fs::exists(trace) && testing::read_file(trace).find("=== ended: Ok(\"Ordered\")") != std::string::npos; },
      task_patience))
      << tirnel.report();

  held.let_go();
  ASSERT_TRUE(pill_shows("Reading aloud")) << testing::pill_text(tirnel.pid()) << tirnel.report();
  EXPECT_TRUE(takes_clicks()) << "the task's end let every click through the reading's buttons";
}

}  // namespace
}  // namespace tirnel::task
