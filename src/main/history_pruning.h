#pragma once
// The background pass that keeps the dictation history and the meeting notes within their
// retention while the application sits idle.

#include "runtime/clock.h"
#include "runtime/stop_signal.h"
#include "runtime/thread.h"
#include "shell/app.h"

namespace tirnel::main {

inline constexpr std::chrono::seconds pruning_interval{600};

// One pass: old history items go (file written and "history-pruned" sent to the main window
// only when something went), then the old meeting notes, unless the settings could not be
// read at start.
void prune_history(shell::App& app);

// Body of the pruning thread: a pass at once, then one after every pause of ten minutes,
// until `stop` is requested.
void history_pruning_thread(shell::App& app, runtime::StopSignal& stop);

// Starts the pruning thread; the program stops when no thread can be made. `app` and `stop`
// must outlive the thread: join it after requesting the stop.
runtime::Thread start_history_pruning(shell::App& app, runtime::StopSignal& stop);

}  // namespace tirnel::main
