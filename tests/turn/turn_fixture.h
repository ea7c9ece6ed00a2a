/*
 * Runs a whole dictation turn against scripted surroundings and gathers what came out of it. A
 * test sets the desktop's answers and the state, then passes a recording result to run or
 * run_result, which send it through a oneshot channel into run_dictation_turn. For tests that hold
 * a gate or move the clock midway, start runs the turn on another thread and takes the receiving
 * end, so the test chooses when the words arrive. Pastes are read back from the desktop, pills and
 * page events from the app's host, and learning jobs from the channel whose sender the state
 * holds.
 */
#pragma once
// What the dictation turn's tests stand on: the local cloud peer, a registered state whose
// learning channel the test reads, the virtual clock, and a scripted desktop in place of the
// other application (its selection, its caret, the paste and the window in front).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "cloud/cloud_fixture.h"
#include "runtime/virtual_clock.h"
#include "settings/settings.h"
#include "support/command_app.h"
#include "support/process_log.h"
#include "support/run_task.h"
#include "turn/dictation_turn.h"
#include "turn/turn_desktop.h"

namespace tirnel::turn {

// A gate a scripted call waits at until the test opens it.
class Gate {
 public:
  // The gate stays open: a call that comes later passes straight through.
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // The condition covers a gate opened before the wait began as well as a wake-up without cause.
  void pass() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// One paste as the turn asked for it, kept even when the desktop answers with a failure.
struct Pasted {
  std::string text;
  bool press_enter = false;
};

// The calls answer from the public fields, which are read without the mutex, so a test sets them
// before the turn starts. The mutex guards what the calls record: edits, edit_last_paste, pasted
// and replaced.
class ScriptedDesktop final : public TurnDesktop {
 public:
  std::optional<std::string> copy_selection() override {
    // Raised before the gate, so a test can tell that the read has begun while it is still held.
    selection_asked = true;
    if (hold_selection) selection_gate.pass();
    // May throw, and then the caller gets the exception in place of the selection.
    if (before_selection_answer) before_selection_answer();
    return selection;
  }
  paste::CaretContext char_before_caret() override {
    if (hold_caret) caret_gate.pass();
    return caret;
  }
  runtime::Result<std::string> run_edit_command(paste::EditCommand command, std::string_view,
                                                const std::optional<state::LastPaste>& last_paste) override {
    std::lock_guard lock(mutex);
    edits.push_back(command);
    edit_last_paste = last_paste;
    return edit_answer;
  }
  std::optional<platform::WindowId> foreground_window() override { return window; }
  // An empty terminal_window equals no window id, so by default nothing is a terminal.
  bool is_terminal(platform::WindowId in) override { return terminal_window == in; }
  runtime::Status paste(std::string_view text, bool press_enter) override {
    // Runs outside the mutex and before the paste is recorded: a hook that throws leaves pasted
    // without an entry.
    if (during_paste) during_paste();
    std::lock_guard lock(mutex);
    pasted.push_back({std::string(text), press_enter});
    return paste_answer;
  }
  runtime::Status replace_last_paste(platform::WindowId in, std::string_view replacement) override {
    std::lock_guard lock(mutex);
    replaced.emplace_back(in, std::string(replacement));
    return replace_answer;
  }

  std::optional<std::string> selection;
  std::atomic<bool> selection_asked{false};
  bool hold_selection = false;
  Gate selection_gate;
  std::function<void()> before_selection_answer;
  paste::CaretContext caret = paste::caret::Unknown{};
  bool hold_caret = false;
  Gate caret_gate;
  runtime::Result<std::string> edit_answer = std::string("Deleted");
  std::optional<platform::WindowId> window = 7;
  std::optional<platform::WindowId> terminal_window;
  std::function<void()> during_paste;
  runtime::Status paste_answer;
  runtime::Status replace_answer;

  std::mutex mutex;
  std::vector<paste::EditCommand> edits;
  std::optional<state::LastPaste> edit_last_paste;
  std::vector<Pasted> pasted;
  std::vector<std::pair<platform::WindowId, std::string>> replaced;
};

class TurnTest : public cloud::CloudTest {
 protected:
  TurnTest() : app(false) {
    sign_in();
    // The sender goes into the state and the receiver stays here, so learning jobs wait in the
    // channel until a test takes them out.
    auto [sender, receiver] = runtime::unbounded<state::LearnJob>();
    learn_jobs.emplace(std::move(receiver));
    state = std::make_shared<state::AppState>(app.data(), settings::default_settings(), settings::Usage{},
                                       settings::History{}, client, std::move(sender));
    // Commands called through app then work on the same state the test looks at.
    app.app().manage(state);
  }
  // A read still held at a gate would keep its thread blocked for good. Letting it go on is
  // possible here because the desktop outlives the fixture.
  ~TurnTest() override {
    desktop.caret_gate.open();
    desktop.selection_gate.open();
  }

  // The lock is held while change runs, so change must not lock the settings itself.
  void set(const std::function<void(settings::Settings&)>& change) { change(*state->settings.lock()); }

  static cloud::ListenResult words(std::string text, double seconds = 2.0) {
    cloud::ListenResult result;
    result.text = std::move(text);
    result.seconds = seconds;
    return result;
  }

  TurnHandover handover(pipeline::RecordingTask recording, hotkey::DictationMode mode, bool sound) {
    return TurnHandover{.app = &app.app(),
                        .target_app = target_app,
                        .recording = std::move(recording),
                        .sound = std::make_shared<std::atomic<bool>>(sound),
                        .microphone_rate = 16'000,
                        .mode = mode};
  }

  TurnResult run_result(pipeline::RecordingResult recorded, hotkey::DictationMode mode = hotkey::DictationMode::Dictate,
                        bool sound = true) {
    auto [sender, receiver] = runtime::oneshot<pipeline::RecordingResult>();
    // Sent before the turn starts, so the turn finds its words waiting.
    std::move(sender).send(std::move(recorded));
    return testing::run_task(run_dictation_turn(handover(std::move(receiver), mode, sound)));
  }

  TurnResult run(cloud::ListenResult result, hotkey::DictationMode mode = hotkey::DictationMode::Dictate,
                 bool sound = true) {
    return run_result(pipeline::RecordingOutcome{.result = std::move(result), .engine = "cloud"}, mode, sound);
  }

  // The turn on a thread of its own, for tests that move the clock while it runs.
  std::future<TurnResult> start(pipeline::RecordingTask recording, hotkey::DictationMode mode = hotkey::DictationMode::Dictate) {
    // The future from std::async waits in its destructor, so a turn held back by a gate or by the
    // clock must be let go before the future leaves the test.
    return std::async(std::launch::async, [this, recording = std::move(recording), mode]() mutable {
      return testing::run_task(run_dictation_turn(handover(std::move(recording), mode, true)));
    });
  }

  std::vector<nlohmann::json> events(const std::string& window, const std::string& name) {
    std::vector<nlohmann::json> found;
    for (const auto& [event, payload] : app.host().events_of(window)) {
      if (event == name) found.push_back(payload);
    }
    return found;
  }
  std::vector<nlohmann::json> pills() { return events("pill", "pill"); }
  nlohmann::json last_pill() {
    auto all = pills();
    return all.empty() ? nlohmann::json() : all.back();
  }
  // Reads without the desktop's mutex, so it belongs after the end of the turn.
  std::vector<std::string> pasted_texts() {
    std::vector<std::string> texts;
    for (const Pasted& p : desktop.pasted) texts.push_back(p.text);
    return texts;
  }
  std::string failure(const TurnResult& result) { return result ? std::string() : result.error().error.message(); }

  // Waits, in real time, until the log holds `text`.
  bool wait_for_log(const std::string& text) {
    // 1,000 tries 10 ms apart: it gives up after about ten seconds.
    for (int i = 0; i < 1000; ++i) {
      if (log.new_lines().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // The turn reads the caret or the selection on the blocking pool and does not wait for the
  // read when it fails early, so a read may still be inside the desktop after its test ended:
  // every test's desktop lives until the process ends.
  static ScriptedDesktop& kept_desktop() {
    // Growing a deque at its end leaves references to earlier desktops valid, and the desktops,
    // with a mutex inside, couldn't be moved anyway.
    static std::deque<ScriptedDesktop> desktops;
    return desktops.emplace_back();
  }

  runtime::VirtualClock clock;
  // Declared ahead of app and state, so the virtual clock is in place when they are built.
  runtime::ScopedClock use_clock{clock};
  testing::CommandApp app;
  std::shared_ptr<state::AppState> state;
  std::optional<runtime::Receiver<state::LearnJob>> learn_jobs;
  ScriptedDesktop& desktop = kept_desktop();
  ScopedTurnDesktop use_desktop{desktop};
  testing::LogWatch log;
  std::string target_app = "notepad.exe";
};

}  // namespace tirnel::turn
