#pragma once
// The background pass that keeps the dictation history and the meeting notes within their
// retention while the application sits idle.

#include "runtime/clock.h"
#include "runtime/stop_signal.h"
#include "runtime/thread.h"
#include "shell/app.h"
#include "state/app_state.h"

namespace tirnel::main {

inline constexpr std::chrono::seconds pruning_interval{600};
// Pruning the meeting notes reads every note file, and their retention counts in days.
inline constexpr std::chrono::hours notes_pruning_interval{24};

// One pass over the history: old items go (file written and "history-pruned" sent to the
// main window only when something went).
void prune_history(shell::App& app);

// Removes the meeting notes past their retention, unless the settings could not be read at
// start.
void prune_meeting_notes(state::AppState& state);

// Body of the pruning thread: a history pass at once, then one after every pause of ten
// minutes, until `stop` is requested; the meeting notes with the first pass and then with the
// first pass a day of the wall clock after the last one (or after the clock was set back).
void history_pruning_thread(shell::App& app, runtime::StopSignal& stop);

// Starts the pruning thread; the program stops when no thread can be made. `app` and `stop`
// must outlive the thread: join it after requesting the stop.
runtime::Thread start_history_pruning(shell::App& app, runtime::StopSignal& stop);

}  // namespace tirnel::main
