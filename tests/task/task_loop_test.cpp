// A screen task against the local cloud peer: the request sequence with its history, the
// loop's guards, confirmation and stopping, and how each way of ending reads. Pauses run on
// a virtual clock that the test moves on while the task runs.

#include "task/task_loop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "http/client.h"
#include "peers/cloud_service.h"
#include "platform_fake/fake_accessibility.h"
#include "platform_fake/fake_key_injection.h"
#include "platform_fake/fake_window_manager.h"
#include "runtime/async_runtime.h"
#include "runtime/virtual_clock.h"
#include "state/screen_task_state.h"
#include "support/command_app.h"
#include "support/eventually.h"
#include "support/process_log.h"
#include "support/run_task.h"

namespace tirnel::task {
namespace {

using namespace std::chrono_literals;

peers::ServiceAnswer step(nlohmann::json value) { return {.body = nlohmann::json{{"step", std::move(value)}}.dump()}; }

class TaskLoopTest : public ::testing::Test {
 protected:
  TaskLoopTest() : app(false) {
    setenv("TIRNEL_API_BASE", peer.base_address().c_str(), 1);
    app.register_state(false, *http::Client::create());
  }
  ~TaskLoopTest() override { unsetenv("TIRNEL_API_BASE"); }

  // Runs the task, moving virtual time on in small steps until it ends; `meanwhile` runs
  // once the given number of step requests have come.
  runtime::Result<std::string> run(std::size_t after_requests = 0, std::function<void()> meanwhile = {}) {
    std::promise<runtime::Result<std::string>> done;
    auto result = done.get_future();
    boost::asio::co_spawn(
        runtime::async_runtime().executor(),
        [](shell::App& app, std::promise<runtime::Result<std::string>> done) -> boost::asio::awaitable<void> {
          done.set_value(co_await run_task(app, "the goal", "the task"));
        }(app.app(), std::move(done)),
        boost::asio::detached);
    bool called = false;
    const bool ended = testing::eventually(
        [&] {
          if (result.wait_for(1ms) == std::future_status::ready) return true;
          if (meanwhile && !called && step_requests().size() >= after_requests) {
            called = true;
            meanwhile();
          }
          clock.advance(50ms);
          return false;
        },
        60s);
    if (!ended) return runtime::fail("the task did not end within a minute");
    return result.get();
  }

  std::vector<nlohmann::json> step_requests() {
    std::vector<nlohmann::json> bodies;
    for (const auto& request : peer.requests()) {
      if (request.path() == "/v1/task/step") bodies.push_back(nlohmann::json::parse(request.body));
    }
    return bodies;
  }

  std::vector<nlohmann::json> pill(const std::string& state) {
    std::vector<nlohmann::json> shown;
    for (const auto& [name, payload] : app.host().events_of("pill")) {
      if (payload.value("state", "") == state) shown.push_back(payload);
    }
    return shown;
  }

  runtime::VirtualClock clock;
  runtime::ScopedClock use_clock{clock};
  peers::CloudService peer;
  testing::CommandApp app;
};

const nlohmann::json wait_step = {{"do", "wait"}, {"say", "Waiting"}};
const nlohmann::json click_a = {{"do", "click"}, {"item", 1}, {"say", "A"}};
const nlohmann::json click_b = {{"do", "click"}, {"item", 2}, {"say", "B"}};

TEST_F(TaskLoopTest, DoneInTheFirstCycleCarriesNothingOut) {
  peer.answer("/v1/task/step", step({{"do", "done"}, {"say", "All set"}}));
  auto result = run();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result.value(), "All set");
  ASSERT_EQ(step_requests().size(), 1u);
  const nlohmann::json first = step_requests()[0];
  EXPECT_EQ(first["goal"], "the goal");
  EXPECT_EQ(first["task"], "the task");
  EXPECT_EQ(first["history"], nlohmann::json::array());
  EXPECT_EQ(first["screen"]["items"], nlohmann::json::array());
  EXPECT_FALSE(first["screen"]["app"].get<std::string>().empty());  // the screen reader's sentence
  EXPECT_TRUE(pill("task").empty());
  EXPECT_FALSE(state::screen_task().running.load());
}

TEST_F(TaskLoopTest, HowATaskEnds) {
  struct Case {
    const char* what;
    std::vector<peers::ServiceAnswer> answers;
    std::string failure;
  };
  const std::vector<Case> cases = {
      {"stop step", {step({{"do", "stop"}})}, ""},
      {"no step key", {{.body = "{}"}}, "Couldn't work out the next step."},
      {"unreadable step", {step({{"do", "click"}, {"item", 2.5}})}, "Couldn't work out the next step."},
      {"same click three times", {step(click_a), step(click_a), step(click_a)}, "Got stuck, so I stopped"},
      {"A B A B A", {step(click_a), step(click_b), step(click_a), step(click_b), step(click_a)},
       "Went in circles, so I stopped"},
      {"two failed requests", {{.status = 500, .body = R"({"error":"Down for now."})"}, {.status = 500, .body = R"({"error":"Still down."})"}},
       "Still down."},
  };
  for (const Case& c : cases) {
    peer.answer_next("/v1/task/step", c.answers);
    peer.answer("/v1/task/step", step({{"do", "done"}}));
    auto result = run();
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error(), c.failure) << c.what;
  }
}

TEST_F(TaskLoopTest, TheHistoryMarksARepeatAndGainsItsChangeInTheNextCycle) {
  peer.answer_next("/v1/task/step", {step(click_a), step(click_a)});
  peer.answer("/v1/task/step", step({{"do", "done"}}));
  ASSERT_TRUE(run());
  const auto requests = step_requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1]["history"],
            nlohmann::json::parse(R"([{"changed":"nothing changed","did":"Clicked: That's not on screen.","ok":false}])"));
  EXPECT_EQ(requests[2]["history"],
            nlohmann::json::parse(R"j([{"changed":"nothing changed","did":"Clicked: That's not on screen.","ok":false},
                            {"changed":"nothing changed","did":"Clicked: That's not on screen. (tried before)",
                             "ok":false}])j"));
  EXPECT_EQ(pill("task").front(), (nlohmann::json{{"state", "task"}, {"text", "A…"}}));
}

TEST_F(TaskLoopTest, SixteenWaitsTripNoGuard) {
  peer.answer("/v1/task/step", step(wait_step));
  auto result = run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "That took too many steps");
  EXPECT_EQ(step_requests().size(), 16u);
}

// The 16th answer alone does not put the task in its step: a stop before the loop has read it
// ends the task as stopped. The wait step's pause is the step being carried out.
TEST_F(TaskLoopTest, AStopDuringTheSixteenthStepStillEndsWithTooManySteps) {
  peer.answer("/v1/task/step", step(wait_step));
  auto result = run(16, [this] {
    ASSERT_TRUE(clock.wait_for_pending(1));
    state::stop_screen_task();
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "That took too many steps");
}

TEST_F(TaskLoopTest, AStopDuringAnEarlierStepEndsTheNextCycle) {
  peer.answer("/v1/task/step", step(wait_step));
  auto result = run(3, [] { state::stop_screen_task(); });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Stopped");
  EXPECT_EQ(step_requests().size(), 3u);
}

TEST_F(TaskLoopTest, AFirstFailedRequestIsAskedAgainOnce) {
  ::tirnel::testing::LogWatch log;
  peer.answer_next("/v1/task/step", {{.status = 500, .body = R"({"error":"Down for now."})"}});
  peer.answer("/v1/task/step", step({{"do", "done"}, {"say", "ok"}}));
  ASSERT_TRUE(run());
  EXPECT_THAT(log.new_lines(), ::testing::HasSubstr("task: step failed once (Down for now.), asking again\n"));
}

TEST_F(TaskLoopTest, Confirmation) {
  const nlohmann::json asking = {{"do", "wait"}, {"say", "Send it"}, {"confirm", true}};
  peer.answer_next("/v1/task/step", {step(asking)});
  peer.answer("/v1/task/step", step({{"do", "done"}, {"say", "Sent"}}));
  auto confirmed = run(1, [] {
    testing::eventually([] { return state::screen_step_waiting(); });
    (void)state::confirm_screen_step();
  });
  ASSERT_TRUE(confirmed);
  EXPECT_EQ(pill("task-confirm").front(), (nlohmann::json{{"state", "task-confirm"}, {"text", "Send it?"}}));

  peer.answer_next("/v1/task/step", {step(asking)});
  auto refused = run(1, [] {
    testing::eventually([] { return state::screen_step_waiting(); });
    state::stop_screen_task();
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Stopped");
  EXPECT_TRUE(state::screen_task().cancel.load());

  // Nobody answers: after 60 s the task stops and the slot is empty again, so the user's next
  // start chord is no confirmation.
  peer.answer_next("/v1/task/step", {step(asking)});
  auto unanswered = run();
  ASSERT_FALSE(unanswered);
  EXPECT_EQ(unanswered.error(), "Stopped");
  EXPECT_FALSE(state::screen_step_waiting());
}

// Tasks share the stop request and the waiting step: a second one is refused, and the first
// goes on to its end.
TEST_F(TaskLoopTest, ASecondTaskWhileOneRunsIsRefused) {
  peer.answer_next("/v1/task/step", {step({{"do", "wait"}, {"say", "Send it"}, {"confirm", true}})});
  peer.answer("/v1/task/step", step({{"do", "done"}, {"say", "Sent"}}));
  runtime::Result<std::string> second = runtime::fail(std::string("not run"));
  auto first = run(1, [&] {
    testing::eventually([] { return state::screen_step_waiting(); });
    second = testing::run_task(run_task(app.app(), "another goal", "another task"));
    (void)state::confirm_screen_step();
  });
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "Another task is still running.");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first.value(), "Sent");
  EXPECT_EQ(step_requests().size(), 2u);
  EXPECT_FALSE(state::screen_task().running.load());
}

// The whole loop with the button on screen: the service plans on the snapshot that names
// it, the click reaches it, and the history says so.
class TaskLoopOnAWindow : public TaskLoopTest {
 protected:
  using Node = platform_fake::FakeAccessibility::Node;
  TaskLoopOnAWindow() {
    windows.add_window(7, {"Order — form", "orders", 1000, platform::Rect{0, 0, 400, 300}});
    windows.set_process_path(1000, "/usr/bin/orders");
    windows.set_foreground(7);
    const auto root = tree.add(Node{.control_type = platform::control_type::window, .rect = platform::Rect{0, 0, 400, 300}});
    tree.set_window(7, root);
    order = tree.add(Node{.name = std::string("Order"), .rect = platform::Rect{10, 10, 90, 40},
                          .patterns = {platform::Pattern::invoke}},
                     root);
  }

  platform_fake::FakeWindowManager windows;
  platform::ScopedWindowManager use_windows{windows};
  platform_fake::FakeAccessibility tree;
  platform::ScopedAccessibility use_tree{tree};
  platform_fake::FakeKeyInjection injection;
  platform::ScopedKeyInjection use_injection{injection};
  platform_fake::FakeAccessibility::NodeId order = 0;
};

TEST_F(TaskLoopOnAWindow, AClickStepClicksTheItemOnScreen) {
  peer.answer_next("/v1/task/step", {step({{"do", "click"}, {"item", 1}, {"say", "Ordering"}})});
  peer.answer("/v1/task/step", step({{"do", "done"}, {"say", "Ordered"}}));
  auto result = run();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result.value(), "Ordered");
  EXPECT_THAT(tree.actions(), ::testing::ElementsAre(platform_fake::FakeAccessibility::Action{order, "invoke"}));
  const auto requests = step_requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["screen"]["items"][0]["name"], "Order");
  EXPECT_EQ(requests[0]["screen"]["items"][0]["i"], 1);
  EXPECT_EQ(requests[1]["history"], nlohmann::json::parse(R"([{"changed":"nothing changed","did":"Clicked \"Order\"","ok":true}])"));
}

TEST(ScreenTaskState, ConfirmWithNothingWaitingDoesNothingAndStopWaitsForTheNextTask) {
  (void)state::confirm_screen_step();
  EXPECT_FALSE(state::screen_step_waiting());
  state::screen_task().cancel.store(false);
  state::stop_screen_task();
  EXPECT_TRUE(state::screen_task().cancel.load());
}

}  // namespace
}  // namespace tirnel::task
