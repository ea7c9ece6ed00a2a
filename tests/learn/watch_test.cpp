// One watch of a pasted dictation, against the in-memory accessibility tree and the virtual
// clock: the test edits the field while the watch sleeps between its polls.

#include "learn/watch.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "learn/watcher.h"
#include "platform_fake/fake_accessibility.h"
#include "state/begin_watch.h"
#include "stepped_clock.h"
#include "support/command_app.h"
#include "support/eventually.h"

namespace tirnel::learn {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using Tree = platform_fake::FakeAccessibility;

constexpr const char* dictation = "meet with jon tomorrow";

class Watch : public ::testing::Test {
 protected:
  Watch() {
    field_ = tree_.add({.control_type = platform::control_type::edit,
                        .process_id = 4242,
                        .patterns = {platform::Pattern::text},
                        .text = std::string("Hi Ann, ") + dictation});
    elsewhere_ = tree_.add({.control_type = platform::control_type::button});
    tree_.set_focus(field_);
  }
  ~Watch() override {
    if (watch_.joinable()) finish();
  }

  // Starts the watch of the dictation, as the newest job, and lets the paste settle.
  void start(bool capture = false) {
    state::LearnJob job{.capture = capture, .at = 1767225600123, .pasted = dictation, .category = "docs",
                           .generation = state::learn_generation().fetch_add(1) + 1};
    watch_ = std::thread([this, job] {
      watch_edits(tree_, job, app_.app(), app_.data(), stop_.get_token());
      ended_.set_value();
    });
    ASSERT_TRUE(clock_.wait_for_sleeps(1));
    ASSERT_TRUE(poll(350ms));
  }

  // Wakes the watch; true when it went to sleep again, false when it ended instead.
  bool poll(runtime::Duration duration = 400ms) {
    const int asleep = clock_.sleeps();
    clock_.advance(duration);
    for (int i = 0; i < 250; ++i) {
      if (clock_.wait_for_sleeps(asleep + 1, 20ms)) return true;
      if (ended()) return false;
    }
    ADD_FAILURE() << "the watch neither slept nor ended";
    return false;
  }
  bool ended() { return ended_future_.wait_for(0ms) == std::future_status::ready; }
  // Moves focus away until the watch is over.
  void finish() {
    tree_.set_focus(elsewhere_);
    while (poll()) {
    }
    watch_.join();
  }

  void edit(const std::string& text) {
    tree_.change(field_, [&](Tree::Node& node) { node.text = text; });
  }
  std::vector<std::string> vocabulary() { return app_.state().settings.copy().vocabulary; }
  long notices() {
    const auto events = app_.events("main");
    return std::ranges::count(events, "settings-changed");
  }
  std::string edits_file() {
    std::ifstream in(app_.data() / "training-capture" / "edits.jsonl");
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

  SteppedClock clock_;
  runtime::ScopedClock use_clock_{clock_};
  Tree tree_;
  tirnel::testing::CommandApp app_;
  Tree::NodeId field_ = 0;
  Tree::NodeId elsewhere_ = 0;
  std::stop_source stop_;  // the quit
  std::thread watch_;
  std::promise<void> ended_;
  std::future<void> ended_future_ = ended_.get_future();
};

TEST_F(Watch, LearnsOnceTheEditHasSettledForAWhile) {
  start();
  const auto before = vocabulary();
  // The user types the correction over three polls.
  for (const char* text : {"Hi Ann, meet with Jo tomorrow", "Hi Ann, meet with Joh tomorrow",
                           "Hi Ann, meet with John tomorrow"}) {
    edit(text);
    ASSERT_TRUE(poll());
  }
  ASSERT_TRUE(poll());  // 400 ms unchanged
  ASSERT_TRUE(poll());  // 800 ms
  EXPECT_EQ(vocabulary(), before) << "not settled yet";
  ASSERT_TRUE(poll());  // 1.2 s
  EXPECT_THAT(vocabulary(), ::testing::Contains("John"));
  EXPECT_EQ(notices(), 1);
  ASSERT_TRUE(poll());
  finish();
  EXPECT_EQ(notices(), 1) << "learned once";
  EXPECT_THAT(vocabulary(), ::testing::Not(::testing::Contains("Jo")));
}

TEST(WatchEnds, AtOnceWhereNothingMayOrCanBeLearned) {
  struct Case {
    const char* what;
    std::function<void(Tree&, Tree::NodeId)> arrange;
  };
  const Case cases[] = {
      {"a password field", [](Tree& t, Tree::NodeId f) { t.change(f, [](Tree::Node& n) { n.password = true; }); }},
      {"our own window",
       [](Tree& t, Tree::NodeId f) { t.change(f, [](Tree::Node& n) { n.process_id = platform::this_process_id(); }); }},
      {"no focus", [](Tree& t, Tree::NodeId) { t.set_focus(std::nullopt); }},
      {"no text", [](Tree& t, Tree::NodeId f) { t.change(f, [](Tree::Node& n) { n.patterns.clear(); }); }},
      {"the dictation is not there",
       [](Tree& t, Tree::NodeId f) { t.change(f, [](Tree::Node& n) { n.text = "meet someone else"; }); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tirnel::testing::CommandApp app;
    Tree tree;
    const auto field = tree.add({.control_type = platform::control_type::edit,
                                 .process_id = 4242,
                                 .patterns = {platform::Pattern::text},
                                 .text = std::string("secret hunter2 ") + dictation});
    tree.set_focus(field);
    c.arrange(tree, field);
    SteppedClock clock;
    runtime::ScopedClock use_clock(clock);
    const auto before = app.state().settings.copy().vocabulary;
    auto done = std::async(std::launch::async, [&] {
      watch_edits(tree, {.capture = true, .at = 7, .pasted = dictation, .generation = state::learn_generation().fetch_add(1) + 1},
                  app.app(), app.data(), {});
    });
    ASSERT_TRUE(clock.wait_for_sleeps(1));
    clock.advance(350ms);
    const bool ended_at_once = done.wait_for(2s) == std::future_status::ready;
    EXPECT_TRUE(ended_at_once);
    if (!ended_at_once) {
      // The watch went on: this edit is what it would learn and capture.
      tree.change(field, [](Tree::Node& n) { n.text = std::string("secret hunter3 meet with John tomorrow"); });
      ASSERT_TRUE(clock.wait_for_sleeps(2));
      clock.advance(400ms);
      ASSERT_TRUE(clock.wait_for_sleeps(3));
      tree.set_focus(std::nullopt);
      ASSERT_TRUE(testing::eventually([&] {
        if (done.wait_for(10ms) == std::future_status::ready) return true;
        clock.advance(400ms);
        return false;
      }));
    }
    EXPECT_EQ(app.state().settings.copy().vocabulary, before);
    EXPECT_FALSE(std::filesystem::exists(app.data() / "training-capture" / "edits.jsonl"));
  }
}

TEST_F(Watch, ANewerDictationStopsTheWatchAtItsNextPollWithoutLearning) {
  start(/*capture=*/true);
  edit("Hi Ann, meet with John tomorrow");
  ASSERT_TRUE(poll());
  state::learn_generation().fetch_add(1);  // a new recording starts
  EXPECT_FALSE(poll()) << "stopped within one poll";
  watch_.join();
  EXPECT_THAT(vocabulary(), ::testing::Not(::testing::Contains("John")));
  EXPECT_EQ(notices(), 0);
  // The edit is still captured for training.
  EXPECT_THAT(edits_file(), HasSubstr("\"field_after\":\"Hi Ann, meet with John tomorrow\""));
}

// A quit during a watch: the watch ends at its next poll, learns nothing more and writes
// nothing into the data folder.
TEST_F(Watch, AStopEndsTheWatchAtItsNextPollWithoutLearningOrCapturing) {
  start(/*capture=*/true);
  edit("Hi Ann, meet with John tomorrow");
  ASSERT_TRUE(poll());
  stop_.request_stop();
  EXPECT_FALSE(poll()) << "stopped within one poll";
  watch_.join();
  EXPECT_THAT(vocabulary(), ::testing::Not(::testing::Contains("John")));
  EXPECT_EQ(notices(), 0);
  EXPECT_FALSE(std::filesystem::exists(app_.data() / "training-capture" / "edits.jsonl"));
}

TEST_F(Watch, PollingStopsAfterNinetySecondsAndLearnsTheLastText) {
  start();
  int polls = 0;
  // The user never stops typing: a number at the end changes every poll.
  while (true) {
    edit("Hi Ann, meet with John tomorrow " + std::to_string(polls));
    ++polls;
    if (!poll()) break;
    ASSERT_LT(polls, 300);
  }
  watch_.join();
  EXPECT_EQ(polls, 225) << "90 s of 400 ms polls";
  EXPECT_THAT(vocabulary(), ::testing::Contains("John"));
  EXPECT_EQ(notices(), 1);
}

TEST_F(Watch, StopsWhenTheUserMovesOnOrTheDictationLeavesTheField) {
  start();
  edit("Hi Ann, meet with John tomorrow");
  ASSERT_TRUE(poll());
  edit("Hi Ann");  // sent: the field was emptied of the dictation
  EXPECT_FALSE(poll());
  watch_.join();
  // The final step learns from the last text that still held the dictation.
  EXPECT_THAT(vocabulary(), ::testing::Contains("John"));
}

TEST(WatchCapture, OnlyWhenTheFieldIsNotMuchLargerThanTheDictation) {
  const std::string pasted(50 - 4, 'x');  // one 46-letter word and " abc" make 50 characters
  for (std::size_t other : {300u, 301u}) {
    SCOPED_TRACE(other);
    tirnel::testing::CommandApp app;
    Tree tree;
    const std::string before = std::string(other - 1, 'o') + " " + pasted + " abc";
    const auto field = tree.add({.control_type = platform::control_type::edit,
                                 .patterns = {platform::Pattern::text},
                                 .text = before});
    tree.set_focus(field);
    SteppedClock clock;
    runtime::ScopedClock use_clock(clock);
    auto done = std::async(std::launch::async, [&] {
      watch_edits(tree, {.capture = true, .at = 99, .pasted = pasted + " abc", .generation = state::learn_generation().fetch_add(1) + 1},
                  app.app(), app.data(), {});
    });
    ASSERT_TRUE(clock.wait_for_sleeps(1));
    clock.advance(350ms);
    ASSERT_TRUE(clock.wait_for_sleeps(2));
    tree.change(field, [&](Tree::Node& n) { n.text = before + " Abc"; });
    clock.advance(400ms);
    ASSERT_TRUE(clock.wait_for_sleeps(3));
    tree.set_focus(std::nullopt);
    clock.advance(400ms);
    ASSERT_EQ(done.wait_for(5s), std::future_status::ready);
    // 350 characters (3 × 50 + 200) are captured, one more is not.
    EXPECT_EQ(std::filesystem::exists(app.data() / "training-capture" / "edits.jsonl"), other == 300u);
  }
}

TEST(FocusedText, TheDocumentUpToTwentyThousandCharactersElseTheValue) {
  Tree tree;
  const auto both = tree.add({.patterns = {platform::Pattern::text, platform::Pattern::value},
                              .value = "value",
                              .text = std::string(20'001, 'a')});
  const auto failing = tree.add({.patterns = {platform::Pattern::text, platform::Pattern::value},
                                 .failing_patterns = {platform::Pattern::text},
                                 .value = "value",
                                 .text = "document"});
  const auto none = tree.add({});
  tree.set_focus(both);
  EXPECT_EQ(focused_text(*tree.focused_element()), std::string(20'000, 'a'));
  tree.set_focus(failing);
  EXPECT_EQ(focused_text(*tree.focused_element()), "value");
  tree.set_focus(none);
  EXPECT_EQ(focused_text(*tree.focused_element()), std::nullopt);
}

TEST(LearnThread, DropsTheJobsWithoutTheAccessibilityService) {
  Tree tree;
  tree.set_available(false);
  platform::ScopedAccessibility use(tree);
  tirnel::testing::CommandApp app;
  Watcher watcher = spawn_watcher(app.app(), app.data());
  EXPECT_FALSE(watcher.jobs.send({})) << "no watcher takes the jobs";
  EXPECT_FALSE(watcher.thread.joinable());
}

// The quit stops the thread and joins it, whether it waits for a job or watches one.
TEST(LearnThread, AStopEndsTheThreadWaitingOrWatching) {
  for (const bool watching : {false, true}) {
    SCOPED_TRACE(watching ? "watching" : "waiting");
    Tree tree;
    const auto field = tree.add({.control_type = platform::control_type::edit,
                                 .process_id = 4242,
                                 .patterns = {platform::Pattern::text},
                                 .text = dictation});
    tree.set_focus(field);
    platform::ScopedAccessibility use(tree);
    SteppedClock clock;
    runtime::ScopedClock use_clock(clock);
    tirnel::testing::CommandApp app;
    Watcher watcher = spawn_watcher(app.app(), app.data());
    if (watching) {
      state::begin_watch(watcher.jobs, dictation, "docs", false, 0);
      ASSERT_TRUE(clock.wait_for_sleeps(1));
    }
    watcher.stop();
    clock.advance(350ms);  // wakes a watch that sleeps while the paste settles
    auto joined = std::make_shared<std::promise<void>>();
    std::thread joining([&watcher, joined] {
      watcher.thread.join();
      joined->set_value();
    });
    EXPECT_EQ(joined->get_future().wait_for(5s), std::future_status::ready);
    joining.join();  // a thread that never ends holds the test until its time limit
  }
}

TEST(BeginWatch, RaisesTheGenerationAndSendsItWithTheJob) {
  auto [sender, receiver] = runtime::unbounded<state::LearnJob>();
  const std::uint64_t before = state::learn_generation().load();
  state::begin_watch(sender, "hello there", "chat", true, 42);
  EXPECT_EQ(state::learn_generation().load(), before + 1);
  const auto job = receiver.try_recv();
  ASSERT_TRUE(job);
  EXPECT_EQ(job->generation, before + 1);
  EXPECT_EQ(job->pasted, "hello there");
  EXPECT_EQ(job->category, "chat");
  EXPECT_TRUE(job->capture);
  EXPECT_EQ(job->at, 42u);
}

}  // namespace
}  // namespace tirnel::learn
