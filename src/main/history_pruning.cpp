#include "main/history_pruning.h"

#include <cstdio>
#include <cstdlib>

#include "notes/prune.h"
#include "pipeline/app_state.h"
#include "runtime/thread.h"

namespace tirnel::main {

void prune_history(shell::App& app) {
  std::shared_ptr<pipeline::AppState> state = app.state<pipeline::AppState>();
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

void history_pruning_thread(shell::App& app) {
  for (;;) {
    prune_history(app);
    runtime::clock().sleep_for(pruning_interval);
  }
}

void start_history_pruning(shell::App& app) {
  auto thread = runtime::spawn_thread({}, [&app] { history_pruning_thread(app); });
  if (!thread) {
    std::fprintf(stderr, "failed to spawn thread: %s\n", thread.error().chain().c_str());
    std::abort();
  }
  thread->detach();
}

}  // namespace tirnel::main
