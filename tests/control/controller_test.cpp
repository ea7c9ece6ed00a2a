// The dictation controller on the fake desktop, the local cloud peer and the virtual clock:
// what each chord event does with and without a recording, short presses, the time limit,
// paste-last and copy-last, and a failed start.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include <fmt/format.h>

#include "control/controller.h"
#include "control/controller_barrier.h"
#include "pipeline/dictation_fixture.h"
#include "pill/pill_update.h"
#include "pipeline/kept_dictations.h"
#include "runtime/async_runtime.h"
#include "state/read_aloud_state.h"
#include "state/screen_task_state.h"
#include "support/process_log.h"

namespace tirnel::control {
namespace {

using namespace std::chrono_literals;
using hotkey::DictationMode;
namespace event = hotkey::event;
using peers::Received;
using peers::text_frame;
using ::testing::HasSubstr;

constexpr const char* hello_summary = R"({"type":"summary","cost":0,"turn":"t-1","text":"hello from the cloud"})";

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class Controller : public pipeline::DictationTest {
 protected:
  Controller() {
    auto [sender, receiver] = runtime::unbounded<hotkey::HotkeyEvent>();
    events.emplace(std::move(sender));
    controller_task.emplace(spawn_controller(app, std::move(receiver)));
  }
  ~Controller() override {
    if (events && mic_open()) send(event::Cancel{});
    EXPECT_TRUE(pump([&] { return !state().busy.load() && audio.open_streams("Mic") == 0; }));
    events.reset();
    EXPECT_TRUE(controller_ended());
  }

  // With its chords gone and no recording, the controller's task ends.
  bool controller_ended() {
    return pipeline::eventually([&] { return controller_task->ended(); });
  }

  // Waits for `done` while moving the clock on in small steps, for the sleeps of a paste and
  // of the feeding of kept audio.
  bool pump(const std::function<bool()>& done) {
    return pipeline::eventually([&] {
      if (done()) return true;
      clock.advance(5ms);
      return false;
    });
  }

  // Sends the event and waits until the controller has handled it.
  void send(hotkey::HotkeyEvent next) {
    events->send(std::move(next));
    ASSERT_TRUE(controller_caught_up(*events, app, ++barrier));
  }
  void start(bool locked = false, DictationMode mode = DictationMode::Dictate) {
    send(event::Start{mode, locked});
  }
  bool flushed() {
    for (const auto& frame : peer.listen().frames()) {
      if (frame.data.find(R"("type":"flush")") != std::string::npos) return true;
    }
    return false;
  }
  bool turn_over() { return pump([&] { return !state().busy.load(); }); }
  std::size_t key_batches() { return keys.key_batches().size(); }
  // A step that waits, its question on the pill, as a screen task asks it.
  state::ScreenStepWait asked() {
    state::ScreenStepWait step = state::wait_for_screen_step();
    pill::ask_question(app.app(), step.id, "Send it?");
    return step;
  }
  // The step waits no longer.
  void answered(const state::ScreenStepWait& step) {
    pill::end_question(step.id);
    state::end_screen_step_wait(step.id);
  }
  // The pill page has hidden what it showed and draws nothing.
  bool page_idle() {
    auto answer = app.call("pill_drawn", nlohmann::json::object(), "pill");
    return answer && answer->resolved;
  }
  std::size_t questions_asked() {
    return std::ranges::count_if(pill(), [](const nlohmann::json& update) { return update["state"] == "task-confirm"; });
  }

  std::optional<runtime::Sender<hotkey::HotkeyEvent>> events;
  std::optional<runtime::Receiver<bool>> controller_task;
  std::uint32_t barrier = 1000;
};

// A held start chord may still become the cancel chord: it answers a waiting step only once
// it has turned out to be something else, and the cancel chord answers no.
TEST_F(Controller, AStartAnswersAWaitingScreenStepOnceItIsNoCancelAndDoesNothingElse) {
  const struct {
    const char* name;
    bool locked;
    std::vector<hotkey::HotkeyEvent> then;
    bool answer;
  } cases[] = {
      {"hands-free", true, {}, true},
      {"held, then released", false, {event::Stop{}}, true},
      {"held, switched to Command Mode, released", false, {event::SwitchToCommand{}, event::Stop{}}, true},
      {"held, then locked", false, {event::Lock{}}, true},
      {"held, then the cancel chord", false, {event::Cancel{}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state::ScreenStepWait step = asked();
    start(c.locked);
    if (!c.then.empty()) EXPECT_EQ(step.answer.try_recv(), std::nullopt) << "answered while the chord is held";
    for (const auto& next : c.then) send(next);
    EXPECT_EQ(step.answer.try_recv(), c.answer);
    answered(step);
    EXPECT_EQ(state::screen_task().cancel.exchange(false), !c.answer);
    EXPECT_EQ(key_batches(), 0u);
    EXPECT_FALSE(mic_open());
    EXPECT_FALSE(state().busy);
  }
}

// A step that began waiting while the chord was held is not the one the user saw: the release
// leaves it waiting.
TEST_F(Controller, AReleaseConfirmsOnlyTheStepThatWaitedWhenTheChordWentDown) {
  std::optional<state::ScreenStepWait> first = asked();
  start();
  first.reset();
  state::ScreenStepWait second = asked();
  send(event::Stop{});
  EXPECT_EQ(second.answer.try_recv(), std::nullopt);
  EXPECT_TRUE(state::screen_step_waiting());
  answered(second);
}

// The chord answers only the question the pill shows. Out of sight behind another notice, the
// step still waits and the start chord records; so does a chord held down over the question
// when a notice comes before its release, which then answers nothing. Once the page has
// hidden its notice and draws nothing, the question is asked again and the chord answers it.
TEST_F(Controller, TheStartChordAnswersOnlyAQuestionOnShow) {
  peer.listen().answer(Received::Flush, {text_frame(hello_summary)});
  const pill::PillUpdate notice{.state = pill::PillState::error, .text = "Couldn't reach Tirnel. Try again."};
  state::ScreenStepWait step = asked();
  EXPECT_EQ(pill::question_on_show(), step.id);

  pill::update_pill(app.app(), notice);
  EXPECT_EQ(pill::question_on_show(), std::nullopt);
  start();
  EXPECT_TRUE(mic_open()) << "the chord answered a question out of sight";
  speak(pipeline::tone(48000));
  clock.advance(1s);
  send(event::Stop{});
  ASSERT_TRUE(turn_over());
  EXPECT_EQ(step.answer.try_recv(), std::nullopt);
  EXPECT_FALSE(state::screen_task().cancel);

  const std::size_t asks = questions_asked();
  ASSERT_TRUE(page_idle());
  EXPECT_EQ(questions_asked(), asks + 1);
  EXPECT_EQ(pill().back()["text"], "Send it?");
  EXPECT_EQ(pill::question_on_show(), step.id);

  start();
  pill::update_pill(app.app(), notice);
  send(event::Stop{});
  EXPECT_EQ(step.answer.try_recv(), std::nullopt) << "the release answered a question out of sight";
  EXPECT_FALSE(mic_open());

  ASSERT_TRUE(page_idle());
  start();
  send(event::Stop{});
  EXPECT_EQ(step.answer.try_recv(), true);
  answered(step);
  const std::size_t answered_asks = questions_asked();
  ASSERT_TRUE(page_idle());
  EXPECT_EQ(questions_asked(), answered_asks) << "a question answered was asked again";
}

// A chord held down over the question whose question leaves the pill before the chord is let
// go or turned hands-free (a notice comes over it, a newer step asks its own) answers nothing
// and records nothing, and the log says why.
TEST_F(Controller, AHeldChordWhoseQuestionLeftThePillSaysWhyItDidNothing) {
  const struct {
    const char* name;
    bool newer_step;
    hotkey::HotkeyEvent then;
    const char* at;
  } cases[] = {
      {"a notice, then the release", false, event::Stop{}, "release"},
      {"a notice, then hands-free", false, event::Lock{}, "turn to hands-free"},
      {"a newer step, then the release", true, event::Stop{}, "release"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::LogWatch log;
    std::optional<state::ScreenStepWait> step = asked();
    start();
    std::optional<state::ScreenStepWait> newer;
    if (c.newer_step) {
      step.reset();
      newer = asked();
    } else {
      pill::update_pill(app.app(), pill::PillUpdate{.state = pill::PillState::error, .text = "Couldn't reach Tirnel. Try again."});
    }
    send(c.then);
    state::ScreenStepWait& waiting = newer ? *newer : *step;
    EXPECT_EQ(waiting.answer.try_recv(), std::nullopt);
    EXPECT_FALSE(mic_open());
    EXPECT_EQ(key_batches(), 0u);
    EXPECT_THAT(log.new_lines(),
                HasSubstr(fmt::format("start chord: nothing confirmed or recorded, the question it went down on was off the "
                                      "pill at its {}", c.at)));
    answered(waiting);
  }
}

TEST_F(Controller, AStartWhileBusyIsOnlyLogged) {
  const testing::LogWatch log;
  state().busy = true;
  start();
  send(event::Stop{});
  EXPECT_THAT(log.new_lines(), HasSubstr("ignored: already recording or still finishing the last one"));
  EXPECT_EQ(key_batches(), 0u);
  EXPECT_FALSE(mic_open());
  state().busy = false;
}

TEST_F(Controller, AStartTapsTheGuardKeyAndOpensTheMicrophone) {
  const testing::LogWatch log;
  start();
  EXPECT_TRUE(mic_open());
  EXPECT_TRUE(state().busy);
  ASSERT_EQ(key_batches(), 1u);
  EXPECT_EQ(keys.key_batches()[0].inputs, platform_fake::vk_events({{0xE8, false}, {0xE8, true}}));
  EXPECT_THAT(log.new_lines(), HasSubstr("shortcut: Start { mode: Dictate, locked: false }"));
  start();  // a second start while recording
  EXPECT_THAT(log.new_lines(), HasSubstr("ignored: already recording"));
}

TEST_F(Controller, ShortPresses) {
  struct Case {
    const char* name;
    runtime::Duration held;
    bool locked_at_start;
    bool lock_event;
    std::uint64_t dictations;
    bool short_press;
  } cases[] = {
      {"299 ms", 299ms, false, false, 0, true},
      {"300 ms", 300ms, false, false, 0, false},
      {"299 ms after 20 dictations", 299ms, false, false, 20, true},
      {"hands-free from the start", 100ms, true, false, 0, false},
      {"locked before the release", 100ms, false, true, 0, false},
  };
  std::size_t flushes = 0;  // counted over every socket of the test
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state().usage.lock()->dictations = c.dictations;
    if (!c.short_press) peer.listen().answer(Received::Flush, {text_frame(hello_summary)}, peers::Then::StayOpen, ++flushes);
    const std::size_t pills_before = pill().size();
    start(c.locked_at_start);
    ASSERT_TRUE(mic_open());
    if (c.lock_event) send(event::Lock{});
    speak(pipeline::tone(4800));
    clock.advance(c.held);
    send(event::Stop{});
    EXPECT_TRUE(pipeline::eventually([&] { return !mic_open(); }));
    if (c.short_press) {
      EXPECT_FALSE(state().busy);
      const auto last = pill().back();
      if (c.dictations < 20) {
        EXPECT_EQ(last["state"], "toast");
        EXPECT_EQ(last["text"], "Hold the shortcut while you talk");
      } else {
        EXPECT_EQ(last["state"], "idle");
      }
    } else {
      EXPECT_TRUE(turn_over());
      bool thinking_or_done = false;
      const auto all = pill();
      for (std::size_t i = pills_before; i < all.size(); ++i) thinking_or_done |= all[i]["state"] != "listening";
      EXPECT_TRUE(thinking_or_done);
    }
  }
}

TEST_F(Controller, LockAndSwitchWithoutARecordingDoNothing) {
  send(event::Lock{});
  send(event::SwitchToCommand{});
  EXPECT_EQ(key_batches(), 0u);
  EXPECT_TRUE(pill().empty());

  start();
  send(event::SwitchToCommand{});
  EXPECT_EQ(key_batches(), 2u);
  EXPECT_EQ(pill().back()["mode"], "command");
  EXPECT_EQ(pill().back()["locked"], false);
  send(event::Lock{});
  EXPECT_EQ(pill().back()["mode"], "command");
  EXPECT_EQ(pill().back()["locked"], true);
}

TEST_F(Controller, TheTimeLimitStopsTheRecordingOfItsOwnSessionOnly) {
  const testing::LogWatch log;
  peer.listen().answer(Received::Flush, {text_frame(hello_summary)}, peers::Then::StayOpen, 1);
  start();
  speak(pipeline::tone(4800));
  clock.advance(500s);
  send(event::Stop{});
  ASSERT_TRUE(turn_over());

  peer.listen().answer(Received::Flush, {text_frame(hello_summary)}, peers::Then::StayOpen, 2);
  start();  // the second session, 500 s in
  speak(pipeline::tone(4800));
  clock.advance(700s);  // the first session's limit
  send(event::Captured{{1}});
  EXPECT_TRUE(mic_open());
  EXPECT_EQ(count_of(log.new_lines(), "shortcut: Stop"), 1u);

  clock.advance(500s);  // the second one's
  EXPECT_TRUE(pipeline::eventually([&] { return !mic_open(); }));
  EXPECT_TRUE(turn_over());
  EXPECT_EQ(count_of(log.new_lines(), "shortcut: Stop"), 2u);
}

TEST_F(Controller, WithItsChordsGoneTheControllerEndsOnceTheRecordingReachedItsTimeLimit) {
  peer.listen().answer(Received::Flush, {text_frame(hello_summary)}, peers::Then::StayOpen, 1);
  start();
  speak(pipeline::tone(4800));
  events.reset();
  clock.advance(recording_limit - 1s);
  EXPECT_TRUE(mic_open());
  EXPECT_FALSE(controller_task->ended());
  clock.advance(1s);
  EXPECT_TRUE(pipeline::eventually([&] { return !mic_open(); }));
  EXPECT_TRUE(turn_over());
  EXPECT_TRUE(controller_ended());
}

TEST_F(Controller, CancelEndsWhateverRuns) {
  start();
  speak(pipeline::tone(48000));
  ASSERT_TRUE(peer.listen().wait_for([](const auto& frames) { return frames.size() > 1; }));  // streaming
  clock.advance(2s);
  send(event::Cancel{});
  EXPECT_TRUE(pipeline::eventually([&] { return !mic_open(); }));
  EXPECT_FALSE(state().busy);
  EXPECT_EQ(pill().back()["state"], "idle");
  const std::size_t taps = key_batches();
  for (int i = 0; i < 200; ++i) clock.advance(50ms);  // whatever the aborted stream still waits for
  EXPECT_EQ(key_batches(), taps);                     // no turn: nothing is pasted
  EXPECT_FALSE(state().kept.lock()->has_value());

  state::screen_task().running = true;
  state::ScreenStepWait step = asked();
  state::reading() = true;
  const std::uint64_t generation = state::read_generation().load();
  send(event::Cancel{});
  EXPECT_TRUE(state::screen_task().cancel);
  EXPECT_EQ(step.answer.try_recv(), false);
  EXPECT_EQ(state::read_generation().load(), generation);  // the task went first
  answered(step);
  state::screen_task().running = false;
  state::screen_task().cancel = false;

  const std::size_t pills = pill().size();
  send(event::Cancel{});
  EXPECT_EQ(state::read_generation().load(), generation + 1);
  EXPECT_EQ(pill().size(), pills + 1);
  EXPECT_EQ(pill().back()["state"], "idle");
  state::reading() = false;

  send(event::Cancel{});  // nothing runs
  EXPECT_EQ(pill().size(), pills + 1);
}

// A recording thrown away sends the service nothing more, whatever the threads do meanwhile:
// here the speakers take their time to come back, as a sound server does, while the closed
// microphone has already ended the audio. The socket is closed at once, with no flush.
TEST_F(Controller, AThrownAwayRecordingSendsNoFlushAndEndsItsStreamAtOnce) {
  const struct {
    const char* name;
    hotkey::HotkeyEvent end;
  } cases[] = {{"cancel", event::Cancel{}}, {"short press", event::Stop{}}};
  audio.add_output("Speakers");
  change_settings([](settings::Settings& settings) { settings.mute_media = true; });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t frames_before = peer.listen().frames().size();
    const std::size_t ended_before = peer.listen().ended_sockets();
    start();
    speak(pipeline::tone(48000));
    ASSERT_TRUE(peer.listen().wait_for([&](const auto& frames) { return frames.size() == frames_before + 2; }));
    // The speakers are muted 250 ms after the start, before the press counts as held.
    ASSERT_TRUE(pipeline::eventually([&] {
      const auto due = clock.next_due();
      return due && *due <= clock.steady_now() + 250ms;
    }));
    clock.advance(250ms);
    // Read through the host's lock: the recording thread sets it.
    ASSERT_TRUE(pipeline::eventually([&] { return audio.output_muted().ok() && *audio.output_muted(); }));
    audio.while_muting = [&] {
      (void)pipeline::eventually([&] { return flushed() || peer.listen().ended_sockets() > ended_before; });
    };

    send(c.end);
    EXPECT_TRUE(pipeline::eventually([&] { return peer.listen().ended_sockets() == ended_before + 1; }))
        << "the stream still waits on the clock";
    EXPECT_FALSE(flushed());
    const auto frames = peer.listen().frames();
    ASSERT_EQ(frames.size(), frames_before + 3);  // no more audio, then the close frame
    EXPECT_EQ(frames.back().kind, peers::ListenFrame::Kind::Close);
    EXPECT_FALSE(audio.output_muted().ok() && *audio.output_muted());
    EXPECT_TRUE(pipeline::eventually([&] { return !mic_open(); }));
    EXPECT_FALSE(state().busy);
  }
}

TEST_F(Controller, PasteLastRetriesAKeptDictationYoungerThan900Seconds) {
  const testing::LogWatch log;
  *state().last_text.lock() = "the last words";
  peer.listen().answer(Received::Flush, {text_frame(hello_summary)});
  (void)pipeline::keep_failed_dictation(app.app(), state::KeptDictation{pipeline::tone(16000), "notes.exe", clock.steady_now(), 1, 7, 16000},
                              runtime::Error("Couldn't reach Tirnel. Check your connection."));
  clock.advance(899s);
  send(event::PasteLast{});
  EXPECT_TRUE(turn_over());
  EXPECT_THAT(log.new_lines(), HasSubstr("trying a kept dictation again (1.0s of audio)"));
  EXPECT_TRUE(flushed());
}

TEST_F(Controller, PasteLastPastesTheLastTextOnceTheKeptOneIsTooOld) {
  const testing::LogWatch log;
  *state().last_text.lock() = "the last words";
  state().kept.lock()->emplace(state::KeptDictation{pipeline::tone(16000), "notes.exe", clock.steady_now(), 1, 7, 16000});
  clock.advance(900s);
  send(event::PasteLast{});
  EXPECT_TRUE(pump([&] { return key_batches() == 1; }));
  EXPECT_EQ(keys.key_batches()[0].inputs, platform_fake::vk_events({{17, false}, {0x56, false}, {0x56, true}, {17, true}}));
  EXPECT_THAT(log.new_lines(), ::testing::Not(HasSubstr("trying a kept dictation again")));
  EXPECT_FALSE(state().busy);
}

TEST_F(Controller, CopyLastPutsTheTextOnTheClipboard) {
  send(event::CopyLast{});  // nothing dictated yet
  EXPECT_TRUE(clipboard.writes().empty());
  EXPECT_TRUE(pill().empty());

  *state().last_text.lock() = "the last words";
  send(event::CopyLast{});
  EXPECT_TRUE(pump([&] { return pill_showed("toast", "Copied your last dictation"); }));
  // The copy runs on a blocking thread, which holds the app's windows until the toast is
  // delivered: taking them here waits for that, so the app is not destroyed under it.
  (void)app.app().window("pill");
  EXPECT_EQ(clipboard.text(), "the last words");
  EXPECT_FALSE(clipboard.marked());
}

TEST_F(Controller, HooksThatFailedAreShownInThePill) {
  send(event::HooksFailed{"The shortcuts don't work for now."});
  EXPECT_TRUE(pump([&] { return pill_showed("error", "The shortcuts don't work for now."); }));
}

TEST_F(Controller, ACapturedChordGoesToTheMainWindowUnlogged) {
  const testing::LogWatch log;
  events->send(event::Captured{{162, 91}});
  EXPECT_TRUE(pipeline::eventually([&] {
    for (const auto& [name, payload] : app.host().events_of("main")) {
      if (name == "shortcut-captured" && payload == nlohmann::json({162, 91})) return true;
    }
    return false;
  }));
  EXPECT_THAT(log.new_lines(), ::testing::Not(HasSubstr("shortcut:")));
}

TEST_F(Controller, AFailedStartShowsItsErrorAndTheNextStartIsAccepted) {
  const testing::LogWatch log;
  ASSERT_TRUE(settings::store_credential("session", ""));
  start();
  app.host().drain();
  EXPECT_TRUE(pill_showed("error", "Sign in to Tirnel to start dictating"));
  EXPECT_TRUE(app.host().windows.at("main").visible);
  EXPECT_FALSE(state().busy);
  EXPECT_THAT(log.new_lines(), HasSubstr("couldn't start recording: Sign in to Tirnel to start dictating"));

  ASSERT_TRUE(settings::store_credential("session", "tok-1"));
  start();
  EXPECT_TRUE(mic_open());
}

}  // namespace
}  // namespace tirnel::control
