#include "turn/voice_action_step.h"

#include <array>
#include <chrono>
#include <string_view>

#include <fmt/format.h>

#include "actions/run_voice_action.h"
#include "actions/send_to.h"
#include "pill/beside_recording.h"
#include "pill/pill_update.h"
#include "runtime/async_runtime.h"
#include "runtime/log.h"
#include "runtime/tasks.h"
#include "state/app_state.h"
#include "state/screen_task_state.h"
#include "text/text.h"

namespace tirnel::turn {
namespace {

constexpr std::array<std::string_view, 4> kBodyFromLastDictation{"email", "remind", "send_to", "task"};

bool takes_last_dictation(std::string_view kind) {
  for (std::string_view candidate : kBodyFromLastDictation) {
    if (kind == candidate) return true;
  }
  return false;
}

// A reading and a screen task go on after the turn that asked for them, so that the user can
// dictate meanwhile; they keep their own ways to be stopped and confirmed.
bool outlasts_its_turn(const actions::VoiceAction& action) {
  return action.kind == "read" || ((action.kind == "task" || action.kind == "email") && action.task);
}

// How often a notice looks whether a task's question has been answered.
constexpr runtime::Duration question_check = std::chrono::milliseconds(200);

// A notice waits for a recording to end, and for a task's question to be answered: over the
// question its prompt would be gone while the step still waits for the answer (a refused
// second task's notice, for one). A question is answered or given up within 60 seconds.
boost::asio::awaitable<void> wait_until_the_pill_is_free() {
  for (;;) {
    co_await pill::wait_until_not_recording();
    if (!state::screen_step_waiting()) co_return;
    while (state::screen_step_waiting()) co_await runtime::sleep(question_check);
  }
}

boost::asio::awaitable<void> carry_out(shell::App& app, actions::VoiceAction action, std::string target_app) {
  const std::string kind = action.kind;
  auto done = co_await actions::run_voice_action(app, std::move(action), std::move(target_app));
  runtime::log(fmt::format("action: {} {}", kind, done ? "done" : "failed"));
  if (done && done->empty()) co_return;
  co_await wait_until_the_pill_is_free();
  if (!done) {
    pill::show_error(app, done.error());
  } else {
    pill::update_pill(app, {.state = pill::PillState::toast, .text = *done});
  }
}

}  // namespace

actions::VoiceAction with_last_dictation(actions::VoiceAction action, const std::optional<state::LastDictation>& last) {
  if (!text::trim(action.body).empty() || !takes_last_dictation(action.kind) ||
      !actions::refers_to_last_dictation(action.said) || !last) {
    return action;
  }
  const auto age = std::chrono::duration_cast<std::chrono::seconds>(runtime::clock().steady_now() - last->time);
  if (age <= std::chrono::seconds(599)) action.body = last->text;
  return action;
}

boost::asio::awaitable<void> perform_voice_action(shell::App& app, json::Value value, std::string target_app) {
  auto read = actions::deserialize_voice_action(value);
  if (!read) {
    pill::show_error(app, "Tirnel can't do that yet.");
    co_return;
  }
  std::optional<state::LastDictation> last;
  if (auto state = app.state<state::AppState>()) last = state->last_dictation.copy();
  actions::VoiceAction action = with_last_dictation(std::move(read).value(), last);
  if (outlasts_its_turn(action)) {
    runtime::async_runtime().spawn(carry_out(app, std::move(action), std::move(target_app)));
    co_return;
  }
  co_await carry_out(app, std::move(action), std::move(target_app));
}

}  // namespace tirnel::turn
