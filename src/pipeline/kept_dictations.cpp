#include "pipeline/kept_dictations.h"

#include <memory>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "pill/click_through.h"
#include "pill/pill_update.h"
#include "pill/set_pill_clickable.h"
#include "pipeline/network_error.h"
#include "runtime/log.h"
#include "state/app_state.h"

namespace tirnel::pipeline {

DictationFailure keep_failed_dictation(shell::App& app, state::KeptDictation kept, const runtime::Error& cause,
                                       KeepRule rule) {
  const runtime::SteadyTime kept_at = kept.kept_at;
  bool placed = false;
  if (const std::shared_ptr<state::AppState> state = app.state<state::AppState>()) {
    auto slot = state->kept.lock();
    if (rule == KeepRule::replace || !slot->has_value()) {
      *slot = std::move(kept);
      placed = true;
    }
  }
  if (placed) expire_kept_dictation(app, kept_at);
  const std::string chain = cause.chain();
  const bool unreachable = is_connection_failure(chain);
  return DictationFailure{runtime::Error(unreachable ? kept_unreachable_sentence : cause.message()), true};
}

void expire_kept_dictation(shell::App& app, runtime::SteadyTime kept_at) {
  std::weak_ptr<state::AppState> weak = app.state<state::AppState>();
  runtime::clock().schedule_after(kept_dictation_life, [weak, kept_at] {
    const std::shared_ptr<state::AppState> state = weak.lock();
    if (!state) return;
    auto slot = state->kept.lock();
    if (slot->has_value() && (*slot)->kept_at == kept_at) slot->reset();
  });
}

bool still_kept(runtime::SteadyTime kept_at) {
  return runtime::clock().steady_now() - kept_at < kept_dictation_life;
}

bool has_kept_dictation(shell::App& app) {
  const std::shared_ptr<state::AppState> state = app.state<state::AppState>();
  if (!state) return false;
  auto slot = state->kept.lock();
  return slot->has_value() && still_kept((*slot)->kept_at);
}

std::optional<state::KeptDictation> take_kept_dictation(shell::App& app) {
  const std::shared_ptr<state::AppState> state = app.state<state::AppState>();
  if (!state) return std::nullopt;
  return std::exchange(*state->kept.lock(), std::nullopt);
}

void discard_kept_dictation(shell::App& app) {
  (void)take_kept_dictation(app);
  pill::set_pill_clickable(app, false);
}

void show_turn_error(shell::App& app, const DictationFailure& failure) {
  runtime::log(fmt::format("dictation failed: {}", failure.error.chain()));
  if (!failure.kept) {
    pill::show_error(app, failure.error.message());
    return;
  }
  std::optional<runtime::SteadyTime> kept_at;
  if (const std::shared_ptr<state::AppState> state = app.state<state::AppState>()) {
    auto slot = state->kept.lock();
    if (slot->has_value()) kept_at = (*slot)->kept_at;
  }
  pill::post_pill_clickable(app, true);
  pill::update_pill(app, pill::PillUpdate{.state = pill::PillState::rescue, .text = failure.error.message()});
  pill::click_through_after_rescue(app, kept_at);
}

}  // namespace tirnel::pipeline
