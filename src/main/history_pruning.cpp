#include "main/history_pruning.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "notes/prune.h"
#include "runtime/thread.h"
#include "state/app_state.h"

namespace tirnel::main {

void prune_history(shell::App& app) {
  std::shared_ptr<state::AppState> state = app.state<state::AppState>();
  if (!state) return;
  const std::uint32_t hours = state->settings.copy().history_hours;
  auto history = state->history.lock();
  if (settings::trim_history(*history, hours, runtime::now_millis())) {
    (void)state::store_history(*state, *history);
    (void)app.emit_to("main", "history-pruned", nullptr);
  }
}

void prune_meeting_notes(state::AppState& state) {
  if (!state.notes_retention_chosen) return;
  notes::prune_old_notes(state.data_dir, state.settings.copy().notes_days);
}

void history_pruning_thread(shell::App& app, runtime::StopSignal& stop) {
  // Wall time, which goes on while the PC sleeps, unlike the pauses between passes.
  std::optional<runtime::WallTime> notes_pruned;
  do {
    prune_history(app);
    const runtime::WallTime now = runtime::clock().wall_now();
    if (!notes_pruned || now < *notes_pruned || now - *notes_pruned >= notes_pruning_interval) {
      if (auto state = app.state<state::AppState>()) prune_meeting_notes(*state);
      notes_pruned = now;
    }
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
