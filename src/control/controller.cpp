#include "control/controller.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include <boost/asio/async_result.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "control/finish_dictation.h"
#include "control/retry_kept.h"
#include "hotkey/hotkeys.h"
#include "paste/clipboard_paste.h"
#include "paste/keys.h"
#include "pill/pill_update.h"
#include "pipeline/kept_dictations.h"
#include "pipeline/last_dictation_text.h"
#include "pipeline/recording_session.h"
#include "runtime/async_runtime.h"
#include "runtime/log.h"
#include "runtime/resume_later.h"
#include "state/app_state.h"
#include "state/dictation_flags.h"
#include "state/read_aloud_state.h"
#include "state/screen_task_state.h"

namespace tirnel::control {
namespace {

namespace asio = boost::asio;
namespace event = hotkey::event;

// The key tapped at a start, a lock and a switch to Command Mode: an unassigned code, so
// that a held Alt or Win key no longer opens a menu when it is let go.
constexpr std::uint16_t menu_guard_key = 0xE8;

// Suspends until `first` (while it has not ended) or `second` has something to take. The task
// resumes only once both callbacks are in place, so that a callback of this wait can never
// replace one of the next wait.
template <class A, class B>
asio::awaitable<void> wait_for_either(runtime::Receiver<A>& first, bool watch_first, runtime::Receiver<B>& second) {
  struct Wait {
    std::atomic<bool> armed{false};
    std::atomic<bool> fired{false};
    std::atomic<bool> resumed{false};
    std::function<void()> resume;
    void resume_once() {
      if (!resumed.exchange(true)) resume();
    }
  };
  co_await asio::async_initiate<const asio::use_awaitable_t<>, void()>(
      [&](auto handler) {
        auto wait = std::make_shared<Wait>();
        wait->resume = runtime::resume_later(std::move(handler));
        auto ready = [wait] {
          wait->fired = true;
          if (wait->armed) wait->resume_once();
        };
        if (watch_first) first.notify_when_ready(ready);
        second.notify_when_ready(ready);
        wait->armed = true;
        if (wait->fired) wait->resume_once();
      },
      asio::use_awaitable);
}

class Controller {
 public:
  explicit Controller(shell::App& app) : app_(app) {
    auto [sender, receiver] = runtime::unbounded<std::uint64_t>();
    limit_tx_.emplace(std::move(sender));
    limit_rx_.emplace(std::move(receiver));
  }

  // Ends once the chords have ended and no recording runs; a recording that runs then still
  // stops at its time limit.
  asio::awaitable<void> run(runtime::Receiver<hotkey::HotkeyEvent> events) {
    bool events_open = true;
    while (events_open || current_) {
      co_await wait_for_either(events, events_open, *limit_rx_);
      if (auto next = events.try_recv()) {
        handle(*next);
      } else if (auto id = limit_rx_->try_recv()) {
        limit_reached(*id);
      } else if (events_open && events.ended()) {
        events_open = false;
      }
    }
  }

 private:
  std::shared_ptr<state::AppState> state() const { return app_.state<state::AppState>(); }

  // Where no key gives the code (X11 maps none to it), nothing is tapped: nothing to report.
  void tap_guard_key() { (void)paste::send_keys(paste::taps(menu_guard_key)); }

  void handle(const hotkey::HotkeyEvent& next) {
    if (const auto* captured = std::get_if<event::Captured>(&next)) {
      (void)app_.emit_to("main", "shortcut-captured", nlohmann::json(captured->keys));
      return;
    }
    runtime::log(fmt::format("shortcut: {}", hotkey::to_text(next)));
    std::visit([this](const auto& value) { on(value); }, next);
  }

  void limit_reached(std::uint64_t id) {
    if (!current_ || current_->id != id) return;  // an earlier session's limit
    hotkey::set_idle();
    handle(hotkey::HotkeyEvent{event::Stop{}});
  }

  // A chord machine left hands-free with no recording behind it would take the user's next
  // push-to-talk for its stop chord, and that dictation would be lost. A held chord needs
  // nothing: its release sets the machine idle, and until then the cancel key still reaches a
  // running screen task.
  void drop_hands_free_without_recording(bool hands_free) {
    if (hands_free && !current_) hotkey::set_idle();
  }

  // The start chord answers a screen task's question only while the pill shows it; a step
  // whose question is out of sight leaves the chord to start a dictation. A held start chord
  // may still become the cancel chord, which refuses the step: it confirms only once it has
  // turned out to be something else (its release, or hands-free), and only a question still on
  // show then.
  void on(const event::Start& start) {
    if (std::optional<std::uint64_t> step = pill::question_on_show()) {
      if (start.locked) {
        (void)state::confirm_screen_step(*step);
        drop_hands_free_without_recording(true);
      } else {
        confirm_on_release_ = step;
      }
      return;
    }
    const std::shared_ptr<state::AppState> shared = state();
    if (!shared) return;
    if (current_ || shared->busy.exchange(true)) {
      runtime::log("ignored: already recording or still finishing the last one");
      drop_hands_free_without_recording(start.locked);
      return;
    }
    tap_guard_key();
    const std::uint64_t id = ++sessions_;
    auto started = pipeline::start_recording(app_, id, start.mode, start.locked);
    if (!started) {
      shared->busy = false;
      runtime::log(fmt::format("couldn't start recording: {}", started.error().chain()));
      hotkey::set_idle();
      pill::show_error(app_, started.error().message());
      return;
    }
    current_.emplace(std::move(*started));
    limit_recording(*limit_tx_, id);
  }

  // A question put out of sight while the chord was held (a notice over it, a newer step) is
  // not answered: the user would confirm what the pill no longer shows. Nor is a dictation
  // started, as nothing was recorded while the chord was held. A step that still waits is
  // asked again once the pill is free, for the next chord.
  void confirm_held_start(std::string_view turned) {
    std::optional<std::uint64_t> step = std::exchange(confirm_on_release_, std::nullopt);
    if (!step) return;
    if (pill::question_on_show() == step) {
      (void)state::confirm_screen_step(*step);
    } else {
      runtime::log(fmt::format(
          "start chord: nothing confirmed or recorded, the question it went down on was off the pill at its {}", turned));
    }
  }

  void on(const event::Lock&) {
    confirm_held_start("turn to hands-free");
    if (!current_) {
      drop_hands_free_without_recording(true);
      return;
    }
    tap_guard_key();
    current_->locked = true;
    pill::update_pill(app_, pill::PillUpdate{.state = pill::PillState::listening, .mode = pipeline::pill_mode(current_->mode->load()), .locked = true});
  }

  void on(const event::SwitchToCommand&) {
    if (!current_) return;
    tap_guard_key();
    current_->mode->store(hotkey::DictationMode::Command);
    pill::update_pill(app_, pill::PillUpdate{.state = pill::PillState::listening, .mode = "command", .locked = current_->locked});
  }

  // Takes the session out and ends its microphone, its listening flag and its muting. A
  // recording thrown away (a cancel, a short press) has its task aborted before the microphone
  // closes: the end of the audio would otherwise let the stream send its flush while the
  // speakers are given back, and the service would transcribe what the user threw away.
  pipeline::RecordingSession end_session(bool thrown_away) {
    pipeline::RecordingSession session = std::move(*current_);
    current_.reset();
    if (thrown_away) session.abort->abort();
    (void)session.stop.send(audio::StopMicrophone{});
    state::listening() = false;
    pipeline::give_back_speakers(*session.flags);
    return session;
  }

  void on(const event::Stop&) {
    confirm_held_start("release");
    if (!current_) return;
    const bool short_press = !current_->locked && runtime::clock().steady_now() - current_->started < short_press_limit;
    pipeline::RecordingSession session = end_session(short_press);
    const std::shared_ptr<state::AppState> shared = state();
    if (short_press) {
      if (!shared) return;
      shared->busy = false;
      const std::uint64_t dictations = shared->usage.lock()->dictations;
      if (dictations < 20) {
        pill::update_pill(app_, pill::PillUpdate{.state = pill::PillState::toast, .text = "Hold the shortcut while you talk"});
      } else {
        pill::update_pill(app_, pill::PillUpdate{.state = pill::PillState::idle});
      }
      return;
    }
    if (shared) shared->busy = true;
    runtime::async_runtime().spawn(finish_dictation(app_, std::move(session)));
  }

  // A reading or a screen task runs beside the dictations and has no turn of its own to
  // refuse a start: the cancel chord, which always follows one, ends it also when that start
  // began a recording.
  void on(const event::Cancel&) {
    const bool refused_step = std::exchange(confirm_on_release_, std::nullopt).has_value();
    const bool recorded = current_.has_value();
    if (recorded) {
      pipeline::RecordingSession session = end_session(true);
      if (const std::shared_ptr<state::AppState> shared = state()) shared->busy = false;
      pill::update_pill(app_, pill::PillUpdate{.state = pill::PillState::idle});
    }
    if (refused_step || state::screen_task().running.load()) {
      state::stop_screen_task();
    } else if (state::reading().load()) {
      state::read_generation().fetch_add(1);
      if (!recorded) pill::update_pill(app_, pill::PillUpdate{.state = pill::PillState::idle});
    }
  }

  void on(const event::PasteLast&) {
    if (pipeline::has_kept_dictation(app_)) {
      runtime::async_runtime().spawn(retry_kept_dictation(app_));
      return;
    }
    if (auto text = pipeline::last_dictation_text(app_)) {
      runtime::async_runtime().spawn_blocking([text = std::move(*text)] { (void)paste::paste_with_keys(text, false); });
    }
  }

  // On the blocking pool as a paste is: the clipboard may be lent to a paste at the moment.
  void on(const event::CopyLast&) {
    auto text = pipeline::last_dictation_text(app_);
    if (!text) return;
    runtime::async_runtime().spawn_blocking([&app = app_, text = std::move(*text)] {
      if (paste::set_clipboard_text(text)) {
        pill::update_pill(app, pill::PillUpdate{.state = pill::PillState::toast, .text = "Copied your last dictation"});
      }
    });
  }

  void on(const event::Captured&) {}  // handled before the log line

  void on(const event::HooksFailed& failed) { pill::show_error(app_, failed.sentence); }

  shell::App& app_;
  std::optional<runtime::Sender<std::uint64_t>> limit_tx_;
  std::optional<runtime::Receiver<std::uint64_t>> limit_rx_;
  std::optional<pipeline::RecordingSession> current_;
  std::optional<std::uint64_t> confirm_on_release_;  // the waiting step a held start chord confirms
  std::uint64_t sessions_ = 0;
};

}  // namespace

void limit_recording(runtime::Sender<std::uint64_t> limits, std::uint64_t id) {
  runtime::clock().schedule_after(recording_limit, [limits = std::move(limits), id]() mutable {
    (void)limits.send(id);  // a controller that is gone has nothing to stop
  });
}

asio::awaitable<void> run_controller(shell::App* app, runtime::Receiver<hotkey::HotkeyEvent> events) {
  Controller controller(*app);
  co_await controller.run(std::move(events));
}

}  // namespace tirnel::control
