#include "pill/click_through.h"

#include <functional>

#include "pill/set_pill_clickable.h"
#include "state/app_state.h"

namespace tirnel::pill {
namespace {

// After `delay`, on the event loop: click-through when `still_current` says so (a reading's or
// a screen task's buttons are kept anyway).
void click_through_after(shell::App& app, runtime::Duration delay, std::function<bool(state::AppState&)> still_current) {
  runtime::clock().schedule_after(delay, [&app, still_current = std::move(still_current)] {
    app.post([&app, still_current] {
      if (!still_current) {
        set_pill_clickable(app, false);
        return;
      }
      const std::shared_ptr<state::AppState> state = app.state<state::AppState>();
      if (state && still_current(*state)) set_pill_clickable(app, false);
    });
  });
}

}  // namespace

void click_through_after_done(shell::App& app, runtime::SteadyTime dictation_time) {
  click_through_after(app, done_notice_time, [dictation_time](state::AppState& state) {
    auto last = state.last_dictation.lock();
    return last->has_value() && (*last)->time == dictation_time;
  });
}

void click_through_after_word(shell::App& app) { click_through_after(app, learned_notice_time, nullptr); }

void click_through_after_habit(shell::App& app) { click_through_after(app, learned_notice_time, nullptr); }

void click_through_after_rescue(shell::App& app, std::optional<runtime::SteadyTime> kept_at) {
  click_through_after(app, rescue_notice_time, [kept_at](state::AppState& state) {
    auto kept = state.kept.lock();
    if (!kept_at) return !kept->has_value();
    return kept->has_value() && (*kept)->kept_at == *kept_at;
  });
}

}  // namespace tirnel::pill
