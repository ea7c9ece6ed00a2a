#pragma once
// Timers that give the screen back to the windows beneath the pill once a notice that
// offered buttons is over. The pill hides the notice itself after the same delay; a timer
// only switches the pill to click-through, and only when its notice is still the latest and
// no reading or screen task has its buttons there.
// The check runs on the event loop; the application outlives every timer.

#include <optional>

#include "runtime/clock.h"
#include "shell/app.h"

namespace tirnel::pill {

inline constexpr runtime::Duration done_notice_time = std::chrono::milliseconds(5500);
inline constexpr runtime::Duration learned_notice_time = std::chrono::seconds(5);
inline constexpr runtime::Duration rescue_notice_time = std::chrono::seconds(15);

// After a pasted dictation's "done": unless another dictation has become the last since,
// `dictation_time` being the monotonic time of the one shown.
void click_through_after_done(shell::App& app, runtime::SteadyTime dictation_time);

// After a learned word or habit: unconditionally.
void click_through_after_word(shell::App& app);
void click_through_after_habit(shell::App& app);

// After a rescue notice: when the dictation kept at notice time (`kept_at`, none when nothing
// was kept) is still the one kept.
void click_through_after_rescue(shell::App& app, std::optional<runtime::SteadyTime> kept_at);

}  // namespace tirnel::pill
