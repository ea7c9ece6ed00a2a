#include "main/history_pruning.h"

#include <cstdio>
#include <cstdlib>

#include "notes/prune.h"
#include "runtime/thread.h"
#include "state/app_state.h"

namespace tirnel::main {

void prune_history(shell::App& app) {
  std::shared_ptr<state::AppState> state = app.state<state::AppState>();
  if (!state) return;
  const settings::Settings settings = state->settings.copy();
  {
    auto history = state->history.lock();
    if (settings::trim_history(*history, settings.history_hours, runtime::now_millis())) {
      (void)settings::write_history(state->data_dir, *history);
      (void)app.emit_to("main", "history-pruned", nullptr);
    }
  }
  if (!state->settings_unreadable) notes::prune_old_notes(state->data_dir, settings.notes_days);
}

void history_pruning_thread(shell::App& app, runtime::StopSignal& stop) {
  do {
    prune_history(app);
  } while (stop.sleep_for(pruning_interval));
}

runtime::Thread start_history_pruning(shell::App& app, runtime::StopSignal& stop) {
  auto thread = runtime::spawn_thread({}, [&app, &stop] { history_pruning_thread(app, stop); });
  if (!thread) {
    std::fprintf(stderr, "failed to spawn thread: %s\n", thread.error().chain().c_str());
    std::abort();
  }
  return std::move(thread).value();
}

}  // namespace tirnel::main
