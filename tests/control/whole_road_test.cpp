// Dictations and screen tasks the whole way on fakes only: the chords through the fake key
// hooks and the chord machine into the controller, the fake microphone, the local cloud peer's
// streaming socket and task steps, and the paste in the fake key sink.

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <list>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "actions/action_services.h"
#include "actions/reminders.h"
#include "control/controller.h"
#include "control/controller_barrier.h"
#include "hotkey/control.h"
#include "hotkey/hotkeys.h"
#include "peers/held_answer.h"
#include "pill/pill_update.h"
#include "pipeline/dictation_fixture.h"
#include "platform/input_hooks.h"
#include "platform_fake/fake_input_hooks.h"
#include "reader/read_aloud.h"
#include "runtime/async_runtime.h"
#include "runtime/thread.h"
#include "state/read_aloud_state.h"
#include "state/screen_task_state.h"
#include "support/run_task.h"
#include "support/process_log.h"
#include "task/task_loop.h"
#include "turn/voice_action_step.h"

namespace tirnel::control {
namespace {

using namespace std::chrono_literals;
using peers::HeldAnswer;
using peers::Received;
using peers::text_frame;

// Physical key codes, before folding.
constexpr std::uint32_t ctrl = 162, win = 91, space = 32, esc = 27, alt = 164, lshift = 160, z = 'Z';

peers::PeerFrame summary(const std::string& turn, const std::string& text) {
  return text_frame(nlohmann::json{{"type", "summary"}, {"cost", 0}, {"turn", turn}, {"text", text}}.dump());
}

// The summary of a dictation that asks for the voice action `action`.
peers::PeerFrame act(const std::string& turn, const std::string& text, nlohmann::json action) {
  return text_frame(nlohmann::json{{"type", "summary"},
                         {"cost", 0},
                         {"turn", turn},
                         {"text", text},
                         {"instruction", "act"},
                         {"action", std::move(action)}}
                        .dump());
}

boost::asio::awaitable<runtime::Result<std::string>> read_aloud_action(shell::App* app, actions::VoiceAction action) {
  runtime::Status read = co_await reader::read_aloud(*app, std::move(action));
  if (!read) co_return runtime::fail(read.take_error());
  co_return std::string();
}

peers::ServiceAnswer step(nlohmann::json value) { return {.body = nlohmann::json{{"step", std::move(value)}}.dump()}; }

// The control slot keeps the first sender the process gives it, so the chords of every test
// here go through one relay that hands each event on to the running test's controller.
class ChordRelay {
 public:
  static ChordRelay& instance() {
    static ChordRelay* relay = new ChordRelay;  // its thread runs until the process ends
    return *relay;
  }

  // The relay's own entry, the one the control slot holds: marks sent here queue behind the
  // chords.
  runtime::Sender<hotkey::HotkeyEvent> entry() { return *entry_; }

  // The receiving end for this test's controller; the previous test's gets nothing more.
  runtime::Receiver<hotkey::HotkeyEvent> next_controller() {
    auto [sender, receiver] = runtime::unbounded<hotkey::HotkeyEvent>();
    std::lock_guard lock(mutex_);
    target_.emplace(std::move(sender));
    return std::move(receiver);
  }
  // Ends the events of this test's controller, whose application is about to go.
  void forget_controller() {
    std::lock_guard lock(mutex_);
    target_.reset();
  }

 private:
  ChordRelay() {
    auto [sender, receiver] = runtime::unbounded<hotkey::HotkeyEvent>();
    entry_.emplace(sender);
    hotkey::set_control_sender(std::move(sender));
    std::thread([this, receiver = std::move(receiver)]() mutable {
      while (std::optional<hotkey::HotkeyEvent> next = receiver.recv()) forward(std::move(*next));
    }).detach();
  }

  void forward(hotkey::HotkeyEvent event) {
    std::lock_guard lock(mutex_);
    if (target_) (void)target_->send(std::move(event));
  }

  std::optional<runtime::Sender<hotkey::HotkeyEvent>> entry_;
  std::mutex mutex_;
  std::optional<runtime::Sender<hotkey::HotkeyEvent>> target_;
};

class WholeRoad : public pipeline::DictationTest {
 protected:
  // Starts the hook thread and this test's controller behind the chords.
  void start_chords() {
    hook_thread = hotkey::start_hotkeys(relay.entry(), settings::Bindings{});
    controller_task.emplace(spawn_controller(app, relay.next_controller()));
    ASSERT_TRUE(pipeline::eventually([&] { return hooks.hooked(); }));
  }
  // Waits until the controller has handled every chord played so far.
  void caught_up() {
    auto marks = relay.entry();
    ASSERT_TRUE(controller_caught_up(marks, app, ++mark));
  }
  void play(const std::vector<std::uint32_t>& keys_in_order, bool down) {
    for (std::uint32_t key : keys_in_order) (void)hooks.key(key, down);
  }
  // Speech under the held dictation chord, which stays down.
  void hold_and_speak() {
    play({ctrl, win}, true);
    ASSERT_TRUE(pipeline::eventually([&] { return mic_open(); }));
    // The microphone opens before the start is over; the held time counts from its end.
    caught_up();
    speak(pipeline::tone(48'000));
  }
  // A second of speech under the held dictation chord.
  void dictate() {
    hold_and_speak();
    clock.advance(1s);
    play({win, ctrl}, false);
  }
  // The cancel chord: Esc under the held dictation chord.
  void cancel() {
    play({ctrl, win, esc}, true);
    play({esc, win, ctrl}, false);
    caught_up();
  }
  // Voice actions read aloud and run screen tasks, as in the program.
  void serve_voice_actions() {
    auto services = std::make_shared<actions::ActionServices>();
    services->run_task = [this](std::string goal, std::string task) {
      return task::run_task(app.app(), std::move(goal), std::move(task));
    };
    services->read_aloud = [this](actions::VoiceAction action) { return read_aloud_action(&app.app(), std::move(action)); };
    app.app().manage(services);
  }

  // A task asked for by a first dictation asks `asked`, a step to confirm, while the user
  // holds the chord of a second one, whose words are `words`; returns once the question has
  // come (asked, or waiting on the clock for the recording) and the chord is still held.
  void question_during_a_dictation(const nlohmann::json& asked, const std::string& words) {
    serve_voice_actions();
    peer.answer_next("/v1/task/step", {question.answer(step(asked))});
    peer.answer("/v1/task/step", step({{"do", "done"}, {"say", "Sent"}}));
    const nlohmann::json task{{"kind", "task"}, {"said", "file the weekly report"}, {"task", "task-1"}};
    peer.listen().answer(Received::Flush, {act("t-1", "file the weekly report", task)}, peers::Then::StayOpen, 1);
    peer.listen().answer(Received::Flush, {summary("t-2", words)}, peers::Then::StayOpen, 2);
    start_chords();
    dictate();
    ASSERT_TRUE(turn_over());

    hold_and_speak();
    question.let_go();
    ASSERT_TRUE(pipeline::eventually([&] {
      const auto due = clock.next_due();
      return pill_showed("task-confirm", asked["say"].get<std::string>() + "?") ||
             (due && *due <= clock.steady_now() + 200ms);
    }));
  }

  bool pump(const std::function<bool()>& done, runtime::Duration step = 5ms) {
    return pipeline::eventually([&] {
      if (done()) return true;
      clock.advance(step);
      return false;
    });
  }
  std::size_t pastes() {
    const auto paste = platform_fake::vk_events({{17, false}, {0x56, false}, {0x56, true}, {17, true}});
    const auto batches = keys.key_batches();
    return std::count_if(batches.begin(), batches.end(), [&](const auto& batch) { return batch.inputs == paste; });
  }
  // Whether a clipboard write after the first `from` held `text`.
  bool clipboard_written(const std::string& text, std::size_t from = 0) {
    const auto writes = clipboard.writes();
    return std::any_of(writes.begin() + static_cast<std::ptrdiff_t>(std::min(from, writes.size())), writes.end(),
                       [&](const auto& write) { return write.text.find(text) != std::string::npos; });
  }
  bool last_clipboard_write_holds(const std::string& text) {
    const auto writes = clipboard.writes();
    return !writes.empty() && writes.back().text.find(text) != std::string::npos;
  }
  bool turn_over() { return pump([&] { return !state().busy.load(); }); }
  // The start chord pressed and let go, as handled.
  void tap_start_chord() {
    play({ctrl, win}, true);
    play({win, ctrl}, false);
    caught_up();
  }
  // The pill page has hidden what it showed and draws nothing, as it tells the window.
  bool page_idle() {
    auto answer = app.call("pill_drawn", nlohmann::json::object(), "pill");
    return answer && answer->resolved;
  }

  using TaskResult = std::future<runtime::Result<std::string>>;
  // Runs a screen task on the runtime; the future holds its result.
  TaskResult& start_task() {
    return tasks.emplace_back(
        std::async(std::launch::async, [this] { return testing::run_task(task::run_task(app.app(), "the goal", "the task")); }));
  }
  // Moves the clock on through the task's pauses and waits until it has ended.
  bool ended(TaskResult& task) {
    return pump([&] { return task.wait_for(0s) == std::future_status::ready; }, 100ms);
  }
  std::size_t step_requests() {
    const auto requests = peer.requests();
    return std::count_if(requests.begin(), requests.end(), [](const auto& request) { return request.path() == "/v1/task/step"; });
  }

  // Lets a task that a failed case left waiting run out, and ends the hook thread before the
  // fake hooks go, also after a failed assertion, and with it the chords, so that the
  // controller's task ends too.
  ~WholeRoad() override {
    for (TaskResult& task : tasks) {
      if (task.valid()) ended(task);
    }
    relay.forget_controller();
    if (!hook_thread.joinable()) return;
    hotkey::stop_hotkeys();
    hook_thread.join();
    if (controller_task) {
      EXPECT_TRUE(pipeline::eventually([&] { return controller_task->ended(); }));
    }
  }

  ChordRelay& relay = ChordRelay::instance();
  std::uint32_t mark = 1000;
  platform_fake::FakeInputHooks hooks;
  platform::ScopedInputHooks use_hooks{hooks};
  runtime::Thread hook_thread;
  std::list<TaskResult> tasks;
  std::optional<runtime::Receiver<bool>> controller_task;
  HeldAnswer question;  // the step of question_during_a_dictation
};

TEST_F(WholeRoad, AHeldChordBecomesPastedText) {
  peer.listen().answer(Received::Flush, {summary("t-1", "hello from the cloud")});
  start_chords();

  dictate();

  ASSERT_TRUE(pump([&] { return pastes() == 1; }));
  EXPECT_TRUE(last_clipboard_write_holds("hello from the cloud"));
  EXPECT_TRUE(turn_over());
  EXPECT_EQ(audio.open_streams("Mic"), 0u);
}

// While the turn of a hands-free dictation runs, the controller takes no new recording, so a
// hands-free chord it is handed then leaves no recording behind: the push to talk after it is a
// dictation of its own, not the stop of a recording that never was.
TEST_F(WholeRoad, APushToTalkAfterAHandsFreeDictationIsPasted) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::vector<std::uint32_t>, bool>> stop;
  } cases[] = {
      // Stop on Win, then a new hands-free start on Space.
      {"the whole chord again", {{{ctrl, win, space}, true}, {{space, win, ctrl}, false}}},
      // Stop; then a push to talk that the turn refuses, locked with Space.
      {"the chord, then hold and lock",
       {{{ctrl, win}, true}, {{win, ctrl}, false}, {{ctrl, win, space}, true}, {{space, win, ctrl}, false}}},
  };
  start_chords();
  std::size_t flushes = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    peer.listen().answer(Received::Flush, {summary("t-1", "the hands-free words")}, peers::Then::StayOpen, ++flushes);
    peer.listen().answer(Received::Flush, {summary("t-2", "the push-to-talk words")}, peers::Then::StayOpen, ++flushes);
    const std::size_t pasted = pastes();

    play({ctrl, win, space}, true);  // hold to talk, then Space locks it
    play({space, win, ctrl}, false);
    ASSERT_TRUE(pipeline::eventually([&] { return mic_open(); }));
    caught_up();
    speak(pipeline::tone(48'000));
    clock.advance(2s);
    for (const auto& [keys_in_order, down] : c.stop) play(keys_in_order, down);
    caught_up();
    ASSERT_TRUE(pump([&] { return pastes() == pasted + 1; }));
    EXPECT_TRUE(last_clipboard_write_holds("the hands-free words"));
    ASSERT_TRUE(turn_over());
    ASSERT_FALSE(mic_open());

    dictate();
    ASSERT_TRUE(pump([&] { return pastes() == pasted + 2; }));
    EXPECT_TRUE(last_clipboard_write_holds("the push-to-talk words"));
    ASSERT_TRUE(turn_over());
  }
}

// While the turn of another dictation holds the controller, the start chord still confirms a
// waiting step instead of recording, and the cancel key pressed while the start chord is held
// stops the task.
TEST_F(WholeRoad, TheChordsConfirmAScreenStepAndStopAScreenTask) {
  start_chords();
  state().busy = true;  // as the turn holds it

  peer.answer_next("/v1/task/step", {step({{"do", "wait"}, {"say", "Send it"}, {"confirm", true}})});
  peer.answer("/v1/task/step", step({{"do", "done"}, {"say", "Sent"}}));
  TaskResult& confirmed = start_task();
  ASSERT_TRUE(pipeline::eventually([&] { return pill_showed("task-confirm", "Send it?"); }));
  play({ctrl, win}, true);
  play({win, ctrl}, false);
  caught_up();
  ASSERT_TRUE(ended(confirmed));
  const auto result = confirmed.get();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result.value(), "Sent");

  peer.answer("/v1/task/step", step({{"do", "wait"}, {"say", "Waiting"}}));
  TaskResult& stopped = start_task();
  ASSERT_TRUE(pipeline::eventually([&] { return pill_showed("task", "Waiting…"); }));
  play({ctrl, win, esc}, true);
  play({esc, win, ctrl}, false);
  caught_up();
  ASSERT_TRUE(ended(stopped));
  const auto ended = stopped.get();
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error(), "Stopped");
  EXPECT_EQ(step_requests(), 3u);  // the stop ended the task at the next cycle

  EXPECT_EQ(audio.open_streams("Mic"), 0u);
  EXPECT_TRUE(keys.key_batches().empty());  // no recording's guard key
  state().busy = false;
}

// The start chord on its own confirms a waiting step; with Esc under it, it is the cancel
// chord, which refuses the step: nothing is typed and the task stops.
TEST_F(WholeRoad, TheStartChordConfirmsAWaitingStepAndTheCancelChordRefusesIt) {
  const struct {
    const char* name;
    std::vector<std::pair<std::vector<std::uint32_t>, bool>> chord;
    bool typed;
  } cases[] = {
      // The refusal first: the pill and the clipboard show nothing of the step before it.
      {"the cancel chord", {{{ctrl, win, esc}, true}, {{esc, win, ctrl}, false}}, false},
      {"the start chord", {{{ctrl, win}, true}, {{win, ctrl}, false}}, true},
  };
  start_chords();
  const nlohmann::json send_it{{"do", "type"}, {"text", "Dear all, the report is attached."}, {"say", "Send it"}, {"confirm", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t pasted = pastes();
    peer.answer_next("/v1/task/step", {step(send_it)});
    peer.answer("/v1/task/step", step({{"do", "done"}, {"say", "Sent"}}));
    TaskResult& task = start_task();
    // The step waits from just before the pill asks, and the earlier case's question stays in
    // what the pill was sent: the chord goes once this case's question is on show.
    ASSERT_TRUE(pipeline::eventually([&] { return state::screen_step_waiting() && pill::question_on_show(); }));
    for (const auto& [keys_in_order, down] : c.chord) play(keys_in_order, down);
    caught_up();
    ASSERT_TRUE(ended(task));
    const auto result = task.get();
    EXPECT_EQ(result ? result.value() : result.error(), c.typed ? "Sent" : "Stopped");
    EXPECT_EQ(pastes(), pasted + (c.typed ? 1 : 0));
    EXPECT_EQ(last_clipboard_write_holds("Dear all, the report is attached."), c.typed);
    EXPECT_EQ(pill_showed("task", "Send it…"), c.typed);
    EXPECT_FALSE(mic_open());
  }
}

// A reading asked for by voice plays on after its turn: a dictation meanwhile is recorded and
// pasted, and the cancel chord stops the reading.
TEST_F(WholeRoad, AReadingAskedForByVoiceLeavesTheChordsFree) {
  serve_voice_actions();
  audio.add_output("Speakers", {1, 24000, platform::SampleFormat::f32});
  // Nobody plays the speakers here: the reading keeps waiting to be heard.
  peer.answer("/v1/read", {.content_type = "application/octet-stream", .chunks = {std::string(2000, '\x10')}});
  const nlohmann::json read{{"kind", "read"}, {"said", "read this to me"}, {"body", std::string(60, 'r')}, {"read", "permit-1"}};
  peer.listen().answer(Received::Flush, {act("t-1", "read this to me", read)}, peers::Then::StayOpen, 1);
  peer.listen().answer(Received::Flush, {summary("t-2", "words while it reads")}, peers::Then::StayOpen, 2);
  start_chords();

  dictate();
  ASSERT_TRUE(pump([&] { return state::reading().load(); }));
  ASSERT_TRUE(turn_over()) << "the reading holds the turn that asked for it";
  dictate();
  ASSERT_TRUE(pump([&] { return pastes() == 1; }));
  EXPECT_TRUE(last_clipboard_write_holds("words while it reads"));
  ASSERT_TRUE(turn_over());
  EXPECT_TRUE(state::reading().load()) << "the dictation ended the reading";

  const std::uint64_t generation = state::read_generation().load();
  cancel();
  EXPECT_GT(state::read_generation().load(), generation);
  EXPECT_TRUE(pump([&] { return !state::reading().load(); }));
  EXPECT_TRUE(pipeline::eventually([&] { return !mic_open(); }));
  EXPECT_TRUE(pump([&] { return audio.open_streams("Speakers") == 0; }, 50ms));
}

// A screen task asked for by voice runs beside the dictations: the start chord confirms its
// waiting step, a dictation in between is pasted, and the cancel chord stops the task, also
// when its start began a recording.
TEST_F(WholeRoad, AScreenTaskAskedForByVoiceLeavesTheChordsFree) {
  serve_voice_actions();
  HeldAnswer held;
  peer.answer_next("/v1/task/step",
                   {step({{"do", "wait"}, {"say", "Send it"}, {"confirm", true}}), held.answer(step({{"do", "wait"}, {"say", "Waiting"}}))});
  peer.answer("/v1/task/step", step({{"do", "wait"}, {"say", "Waiting"}}));
  const nlohmann::json task{{"kind", "task"}, {"said", "file the weekly report"}, {"task", "task-1"}};
  peer.listen().answer(Received::Flush, {act("t-1", "file the weekly report", task)}, peers::Then::StayOpen, 1);
  peer.listen().answer(Received::Flush, {summary("t-2", "words beside the task")}, peers::Then::StayOpen, 2);
  start_chords();

  dictate();
  ASSERT_TRUE(pump([&] { return pill_showed("task-confirm", "Send it?"); }));
  ASSERT_TRUE(turn_over()) << "the task holds the turn that asked for it";
  play({ctrl, win}, true);
  play({win, ctrl}, false);
  caught_up();
  EXPECT_FALSE(mic_open()) << "the start chord recorded instead of confirming";
  ASSERT_TRUE(pump([&] { return step_requests() == 2; }));

  dictate();
  ASSERT_TRUE(pump([&] { return pastes() == 1; }));
  EXPECT_TRUE(last_clipboard_write_holds("words beside the task"));
  ASSERT_TRUE(turn_over());
  EXPECT_TRUE(state::screen_task().running.load());

  cancel();
  EXPECT_TRUE(pipeline::eventually([&] { return !mic_open(); }));
  held.let_go();
  ASSERT_TRUE(pump([&] { return !state::screen_task().running.load(); }, 100ms));
  // The task's end is shown once the task has let go of the running flag.
  EXPECT_TRUE(pump([&] { return pill_showed("error", "Stopped"); }));
  EXPECT_EQ(step_requests(), 2u);
}

// A reading or a task that ends while the user dictates leaves the pill to the recording: its
// notice shows once the recording is over and the dictation's own notice has had its moment.
TEST_F(WholeRoad, TheNoticeOfAReadingOrATaskThatEndsDuringADictationWaitsForItsEnd) {
  serve_voice_actions();
  audio.add_output("Speakers", {1, 24000, platform::SampleFormat::f32});
  const struct {
    const char* name;
    nlohmann::json action;
    const char* path;
    peers::ServiceAnswer answer;
    const char* state;
    const char* notice;
  } cases[] = {
      {"task", {{"kind", "task"}, {"said", "file the weekly report"}, {"task", "task-1"}}, "/v1/task/step",
       step({{"do", "done"}, {"say", "All set"}}), "toast", "✓ All set"},
      {"reading", {{"kind", "read"}, {"said", "read this to me"}, {"body", std::string(60, 'r')}, {"read", "permit-1"}}, "/v1/read",
       {.status = 403, .body = R"({"error":"Reading is paused for this account."})"}, "error",
       "Reading is paused for this account."},
  };
  start_chords();
  std::size_t flushes = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::LogWatch log;
    HeldAnswer held;
    peer.answer_next(c.path, {held.answer(c.answer)});
    peer.listen().answer(Received::Flush, {act("t-1", c.action["said"], c.action)}, peers::Then::StayOpen, ++flushes);
    peer.listen().answer(Received::Flush, {summary("t-2", "words meanwhile")}, peers::Then::StayOpen, ++flushes);
    const std::size_t pasted = pastes();
    dictate();
    ASSERT_TRUE(turn_over());

    hold_and_speak();
    held.let_go();
    ASSERT_TRUE(pump([&] { return log.new_lines().find(fmt::format("action: {} ", c.action["kind"].get<std::string>())) != std::string::npos; }));
    for (int i = 0; i < 30; ++i) clock.advance(100ms);
    EXPECT_FALSE(pill_showed(c.state, c.notice)) << "shown over the recording";
    EXPECT_TRUE(mic_open());

    play({win, ctrl}, false);
    ASSERT_TRUE(pump([&] { return pastes() == pasted + 1; }));
    ASSERT_TRUE(turn_over());
    EXPECT_TRUE(pump([&] { return pill_showed(c.state, c.notice); }, 100ms));
  }
}

// The pill of a reading or a task that runs keeps its buttons: the click-through that follows a
// dictation's done notice spares it.
TEST_F(WholeRoad, AReadingOrATaskKeepsThePillClickableAfterADictationsDoneNotice) {
  serve_voice_actions();
  audio.add_output("Speakers", {1, 24000, platform::SampleFormat::f32});
  HeldAnswer task_step;
  // Nobody plays the speakers here: the reading keeps waiting to be heard.
  peer.answer("/v1/read", {.content_type = "application/octet-stream", .chunks = {std::string(2000, '\x10')}});
  peer.answer_next("/v1/task/step", {task_step.answer(step({{"do", "wait"}, {"say", "Waiting"}}))});
  const struct {
    const char* name;
    nlohmann::json action;
    std::function<bool()> running;
  } cases[] = {
      {"reading", {{"kind", "read"}, {"said", "read this to me"}, {"body", std::string(60, 'r')}, {"read", "permit-1"}},
       [] { return state::reading().load(); }},
      {"task", {{"kind", "task"}, {"said", "file the weekly report"}, {"task", "task-1"}},
       [] { return state::screen_task().running.load(); }},
  };
  start_chords();
  std::size_t flushes = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    peer.listen().answer(Received::Flush, {act("t-1", c.action["said"], c.action)}, peers::Then::StayOpen, ++flushes);
    peer.listen().answer(Received::Flush, {summary("t-2", "words beside it")}, peers::Then::StayOpen, ++flushes);
    const std::size_t pasted = pastes();
    dictate();
    ASSERT_TRUE(pump([&] { return c.running(); }));
    ASSERT_TRUE(turn_over());
    dictate();
    ASSERT_TRUE(pump([&] { return pastes() == pasted + 1; }));
    ASSERT_TRUE(turn_over());
    for (int i = 0; i < 70; ++i) clock.advance(100ms);  // past the done notice
    app.host().drain();
    EXPECT_TRUE(c.running());
    EXPECT_TRUE(pill_clickable());
  }
  cancel();  // the task
  task_step.let_go();
  state::read_generation().fetch_add(1);  // the reading
  EXPECT_TRUE(pump([&] { return !state::reading().load() && !state::screen_task().running.load(); }, 100ms));
}

// A screen task that ends lets clicks through the pill again, unless a reading runs, also one
// still getting ready: the pill then takes clicks for the reading's buttons until the
// reading's own end.
TEST_F(WholeRoad, TheEndOfATaskLetsClicksThroughThePillUnlessAReadingHoldsIt) {
  audio.add_output("Speakers", {1, 24000, platform::SampleFormat::f32});
  audio.set_default_output("Speakers");
  const actions::VoiceAction read{.kind = "read", .said = "read this to me", .body = std::string(60, 'r'), .read = "permit-1"};
  // Nobody plays the speakers here: the reading keeps waiting to be heard.
  const peers::ServiceAnswer sound{.content_type = "application/octet-stream", .chunks = {std::string(2000, '\x10')}};
  const struct {
    const char* name;
    const char* reading;  // what the pill shows of the reading when the task ends; none without one
  } cases[] = {
      {"no reading", nullptr},
      {"a reading that plays", "Reading aloud"},
      {"a reading that gets ready", "Getting it ready…"},
  };
  // Stops the case's reading, also after a failed assertion; the fixture then waits for its end.
  struct StopsTheReading {
    ~StopsTheReading() { state::read_generation().fetch_add(1); }
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app.host().clear_events("pill");
    HeldAnswer read_answer;
    HeldAnswer step_answer;
    const StopsTheReading stops;
    TaskResult* reading = nullptr;
    if (c.reading) {
      const bool playing = std::string(c.reading) == "Reading aloud";
      peer.answer_next("/v1/read", {playing ? sound : read_answer.answer(sound)});
      reading = &tasks.emplace_back(
          std::async(std::launch::async, [this, read] { return testing::run_task(read_aloud_action(&app.app(), read)); }));
      ASSERT_TRUE(pump([&] { return pill_showed("reading", c.reading); }));
    }

    peer.answer_next("/v1/task/step", {step_answer.answer(step({{"do", "done"}, {"say", "Sent"}}))});
    TaskResult& task = start_task();
    ASSERT_TRUE(pump([&] { return state::screen_task().running.load(); }));
    app.host().drain();
    EXPECT_TRUE(pill_clickable()) << "the running task's buttons let clicks through";
    step_answer.let_go();
    ASSERT_TRUE(ended(task));
    app.host().drain();
    if (!reading) {
      EXPECT_FALSE(pill_clickable()) << "the task's end kept the clicks";
      continue;
    }
    EXPECT_EQ(pill().back()["state"], "reading");
    EXPECT_TRUE(pill_clickable()) << "the task's end let clicks through the reading's buttons";

    read_answer.let_go();
    ASSERT_TRUE(pump([&] { return state::reading().load() && pill_showed("reading", "Reading aloud"); }));
    app.host().drain();
    EXPECT_TRUE(pill_clickable());

    state::read_generation().fetch_add(1);  // the stop button
    ASSERT_TRUE(ended(*reading));
    EXPECT_TRUE(reading->get());
    app.host().drain();
    EXPECT_FALSE(pill_clickable()) << "the reading's end kept the clicks";
  }
}

// A task's question that comes while the user dictates waits for the recording to end: the pill
// asks it afterwards, and only then does the start chord answer it.
TEST_F(WholeRoad, ATaskQuestionThatComesDuringADictationIsAskedAfterIt) {
  question_during_a_dictation({{"do", "wait"}, {"say", "Send it"}, {"confirm", true}}, "words meanwhile");
  for (int i = 0; i < 30; ++i) clock.advance(100ms);
  EXPECT_FALSE(pill_showed("task-confirm", "Send it?")) << "asked over the recording";
  EXPECT_FALSE(state::screen_step_waiting());

  play({win, ctrl}, false);
  ASSERT_TRUE(pump([&] { return pastes() == 1; }));
  ASSERT_TRUE(turn_over());
  ASSERT_TRUE(pump([&] { return state::screen_step_waiting() && pill_showed("task-confirm", "Send it?"); }, 100ms));
  play({ctrl, win}, true);
  play({win, ctrl}, false);
  caught_up();
  EXPECT_TRUE(pump([&] { return pill_showed("toast", "✓ Sent"); }, 100ms));
  EXPECT_EQ(pastes(), 1u);
}

// The cancel chord of a dictation during which a task's question came stops the task: the
// question is never asked, the step is never carried out, and the next start chord records.
TEST_F(WholeRoad, TheCancelChordOfADictationStopsATaskWhoseQuestionWaitedForIt) {
  question_during_a_dictation(
      {{"do", "type"}, {"text", "Dear all, the report is attached."}, {"say", "Send it"}, {"confirm", true}},
      "words after the stop");
  play({esc}, true);
  play({esc, win, ctrl}, false);
  caught_up();
  ASSERT_TRUE(pump([&] { return !state::screen_task().running.load(); }, 100ms));
  EXPECT_TRUE(pump([&] { return pill_showed("error", "Stopped"); }, 100ms));
  EXPECT_FALSE(pill_showed("task-confirm", "Send it?"));
  EXPECT_FALSE(state::screen_step_waiting());

  dictate();
  ASSERT_TRUE(pump([&] { return pastes() == 1; }));
  EXPECT_TRUE(last_clipboard_write_holds("words after the stop"));
  ASSERT_TRUE(turn_over());
  EXPECT_FALSE(pill_showed("task", "Send it…"));
  EXPECT_EQ(step_requests(), 1u);
}

// The hands-free stop chord stops on its Ctrl+Win, and its Space, pressed after a turn that
// was over at once, starts no recording of its own; once all its keys are up, the chord
// starts hands-free again.
TEST_F(WholeRoad, TheHandsFreeStopChordStartsNoNewRecording) {
  peer.listen().answer(Received::Flush, {summary("t-1", "")}, peers::Then::StayOpen, 1);
  peer.listen().answer(Received::Flush, {summary("t-2", "the second words")}, peers::Then::StayOpen, 2);
  start_chords();
  play({ctrl, win, space}, true);
  play({space, win, ctrl}, false);
  ASSERT_TRUE(pipeline::eventually([&] { return mic_open(); }));
  caught_up();
  clock.advance(2s);

  play({ctrl, win}, true);
  caught_up();
  ASSERT_TRUE(turn_over());
  play({space}, true);
  caught_up();
  EXPECT_FALSE(mic_open()) << "the Space of the stop chord opened the microphone";
  play({space, win, ctrl}, false);
  caught_up();
  EXPECT_FALSE(mic_open());

  play({ctrl, win, space}, true);
  play({space, win, ctrl}, false);
  ASSERT_TRUE(pipeline::eventually([&] { return mic_open(); }));
  caught_up();
  speak(pipeline::tone(48'000));
  clock.advance(2s);
  play({ctrl, win, space}, true);
  play({space, win, ctrl}, false);
  ASSERT_TRUE(pump([&] { return pastes() == 1; }));
  EXPECT_TRUE(last_clipboard_write_holds("the second words"));
  EXPECT_TRUE(turn_over());
}

// A dictation that failed stays kept when the next recording, begun as a dictation and
// switched to Command Mode, fails too: the paste-last chord still tries the first one again.
TEST_F(WholeRoad, ACommandModeRecordingThatFailsLeavesTheKeptDictation) {
  const auto refused = text_frame(R"({"type":"error","message":"Your plan has run out."})");
  peer.listen().answer(Received::Flush, {refused}, peers::Then::StayOpen, 1);
  peer.listen().answer(Received::Flush, {refused}, peers::Then::StayOpen, 2);
  peer.listen().answer(Received::Flush, {summary("t-3", "the kept words")}, peers::Then::StayOpen, 3);
  start_chords();
  dictate();
  ASSERT_TRUE(pump([&] { return pill_showed("rescue", "Your plan has run out."); }));
  ASSERT_TRUE(turn_over());
  const auto kept_at = state().kept.lock()->value().kept_at;

  hold_and_speak();
  play({alt}, true);  // to Command Mode
  caught_up();
  clock.advance(1s);
  play({alt, win, ctrl}, false);
  ASSERT_TRUE(turn_over());
  ASSERT_TRUE(state().kept.lock()->has_value());
  EXPECT_EQ(state().kept.lock()->value().kept_at, kept_at);

  play({lshift, alt, z}, true);
  play({z, alt, lshift}, false);
  caught_up();
  ASSERT_TRUE(pump([&] { return pastes() == 1; }));
  EXPECT_TRUE(last_clipboard_write_holds("the kept words"));
  EXPECT_TRUE(turn_over());
}

// A second task asked for while the first one's step waits for confirmation is refused, and
// the refusal leaves the first task's question on the pill: it is told once that is answered.
TEST_F(WholeRoad, ARefusedSecondTaskLeavesTheFirstTasksQuestion) {
  serve_voice_actions();
  start_chords();
  peer.answer_next("/v1/task/step", {step({{"do", "wait"}, {"say", "Send it"}, {"confirm", true}})});
  peer.answer("/v1/task/step", step({{"do", "done"}, {"say", "Sent"}}));
  TaskResult& first = start_task();
  ASSERT_TRUE(pipeline::eventually([&] { return state::screen_step_waiting() && pill_showed("task-confirm", "Send it?"); }));

  const testing::LogWatch log;
  const nlohmann::json second{{"kind", "task"}, {"said", "file the weekly report"}, {"task", "task-2"}};
  testing::run_task(turn::perform_voice_action(app.app(), json::Value::parse(second.dump()), "notes.exe"));
  ASSERT_TRUE(pump([&] { return log.new_lines().find("action: task failed") != std::string::npos; }));
  EXPECT_TRUE(state::screen_step_waiting());
  EXPECT_EQ(pill().back()["state"], "task-confirm") << "the question was replaced";

  play({ctrl, win}, true);
  play({win, ctrl}, false);
  caught_up();
  ASSERT_TRUE(ended(first));
  const auto result = first.get();
  EXPECT_EQ(result ? result.value() : result.error(), "Sent");
  EXPECT_TRUE(pump([&] { return pill_showed("error", "Another task is still running."); }, 100ms)) << "shown once answered";
}

// A notice that comes over a task's question puts it out of sight: the start chord then
// records a dictation and types nothing of the step, which still waits, and the task keeps the
// pill's buttons; once the page has hidden the notice and draws nothing, the question is asked
// again and the chord answers it. One case for each sender that may come while a question
// waits: the late notice or summary of a dictation the service was slow with, the end of a
// reading, and a reminder set by voice.
TEST_F(WholeRoad, ANoticeOverATasksQuestionLeavesTheStartChordToADictation) {
  serve_voice_actions();
  audio.add_output("Speakers", {1, 24000, platform::SampleFormat::f32});
  audio.set_default_output("Speakers");
  std::vector<std::future<runtime::Status>> readings;
  // A dictation released before the task asks, whose service answers late.
  const auto slow_dictation = [this](Received when, std::vector<peers::PeerFrame> frames, peers::Then then) {
    return [this, when, frames, then] {
      peer.listen().answer(when, frames, then, 1);
      hold_and_speak();
      clock.advance(1s);
      play({win, ctrl}, false);
    };
  };
  const struct {
    const char* name;
    std::function<void()> before;  // runs before the task starts
    std::function<bool()> over;    // brings the notice over the question; whether it came
    std::size_t flushes;           // dictations sent before the chord's own
  } cases[] = {
      {"a late notice", slow_dictation(Received::Flush, {}, peers::Then::Silent),
       [&] { return pump([&] { return pill_showed("rescue", "Couldn't reach Tirnel. Your words are kept."); }, 100ms); }, 1},
      {"a late summary", slow_dictation(Received::CloseRequest, {summary("t-late", "the late words")}, peers::Then::StayOpen),
       [&] { return pump([&] { return pill().back()["state"] == "done"; }, 100ms) && clipboard_written("the late words"); }, 1},
      {"the end of a reading",
       [&] {
         peer.answer("/v1/read", {.content_type = "application/octet-stream", .chunks = {std::string(200, '\x10')}});
         const actions::VoiceAction read{.kind = "read", .said = "read this to me", .body = std::string(60, 'r'), .read = "permit-1"};
         readings.push_back(std::async(std::launch::async, [this, read] { return testing::run_task(reader::read_aloud(app.app(), read)); }));
         ASSERT_TRUE(pump([&] { return pill_showed("reading", "Reading aloud"); }));
       },
       [&] {
         return pump([&] {
           (void)audio.pull_output("Speakers", 4096);
           return !state::reading().load() && pill().back()["state"] == "idle";
         });
       },
       0},
      {"a reminder set by voice", [] {},
       [&] {
         const nlohmann::json remind{{"kind", "remind"}, {"said", "remind me in 10 minutes to call Sam"}};
         testing::run_task(turn::perform_voice_action(app.app(), json::Value::parse(remind.dump()), "notes.exe"));
         return pill().back()["state"] == "reminder-set";
       },
       0},
  };
  const nlohmann::json send_it{{"do", "type"}, {"text", "Dear all, the report is attached."}, {"say", "Send it"}, {"confirm", true}};
  start_chords();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t writes = clipboard.writes().size();
    peer.listen().restart_script();
    peer.listen().answer(Received::Flush, {summary("t-chord", "words of the chord")}, peers::Then::StayOpen, c.flushes + 1);
    c.before();
    peer.answer_next("/v1/task/step", {step(send_it)});
    peer.answer("/v1/task/step", step({{"do", "done"}, {"say", "Sent"}}));
    TaskResult& task = start_task();
    ASSERT_TRUE(pump([&] { return state::screen_step_waiting() && pill().back()["state"] == "task-confirm"; }, 100ms));
    ASSERT_TRUE(c.over()) << "no notice came";
    ASSERT_TRUE(turn_over());
    app.host().drain();
    EXPECT_TRUE(pill_clickable()) << "the task's buttons were made to let clicks through";

    const std::size_t pasted = pastes();
    dictate();
    ASSERT_TRUE(pump([&] { return pastes() == pasted + 1; }));
    EXPECT_TRUE(last_clipboard_write_holds("words of the chord"));
    ASSERT_TRUE(turn_over());
    EXPECT_TRUE(state::screen_step_waiting()) << "the step was answered";
    EXPECT_FALSE(clipboard_written("Dear all, the report is attached.", writes));

    ASSERT_TRUE(page_idle());
    EXPECT_EQ(pill().back()["state"], "task-confirm");
    EXPECT_EQ(pill().back()["text"], "Send it?");
    tap_start_chord();
    ASSERT_TRUE(ended(task));
    const auto result = task.get();
    EXPECT_EQ(result ? result.value() : result.error(), "Sent");
    EXPECT_TRUE(pump([&] { return clipboard_written("Dear all, the report is attached.", writes); }));
  }
}

// A due reminder waits on the page while a question is on the pill (the page holds it), so
// the question stays what the pill shows and the start chord answers it.
TEST_F(WholeRoad, ADueReminderLeavesTheQuestionToTheStartChord) {
  start_chords();
  peer.answer_next("/v1/task/step",
                   {step({{"do", "type"}, {"text", "Dear all, the report is attached."}, {"say", "Send it"}, {"confirm", true}})});
  peer.answer("/v1/task/step", step({{"do", "done"}, {"say", "Sent"}}));
  TaskResult& task = start_task();
  ASSERT_TRUE(pump([&] { return pill_showed("task-confirm", "Send it?"); }, 100ms));
  ASSERT_TRUE(actions::save_reminders(state().data_dir, {{7, 1, "Call Sam"}}));
  actions::show_due_reminders(app.app());
  ASSERT_EQ(pill().back()["state"], "reminder");

  tap_start_chord();
  EXPECT_FALSE(mic_open());
  ASSERT_TRUE(ended(task));
  const auto result = task.get();
  EXPECT_EQ(result ? result.value() : result.error(), "Sent");
  EXPECT_TRUE(last_clipboard_write_holds("Dear all, the report is attached."));
}

}  // namespace
}  // namespace tirnel::control
