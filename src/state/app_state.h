#pragma once
// The one shared record of the running application, registered with the shell's state
// registry by the setup step and reached by commands, threads and tasks through the
// application handle. Every field that can change has a lock of its own, held only for
// short stretches.

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "http/client.h"
#include "runtime/channel.h"
#include "runtime/locked.h"
#include "settings/history.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "settings/usage.h"
#include "state/dictation_records.h"
#include "state/learn_job.h"

namespace tirnel::state {

struct AppState {
  AppState(std::filesystem::path data_dir, settings::Settings settings, settings::Usage usage,
           settings::History history, std::shared_ptr<http::Client> http,
           runtime::Sender<LearnJob> learn_tx, bool notes_retention_chosen = true,
           bool settings_link_target_unkept = false)
      : data_dir(std::move(data_dir)),
        settings(std::move(settings)),
        usage(std::move(usage)),
        history(std::move(history)),
        http(std::move(http)),
        learn_tx(std::move(learn_tx)),
        notes_retention_chosen(notes_retention_chosen),
        settings_link_target_unkept(settings_link_target_unkept) {}

  const std::filesystem::path data_dir;
  runtime::Locked<settings::Settings> settings;
  runtime::Locked<settings::Usage> usage;
  runtime::Locked<settings::History> history;  // newest first
  runtime::Locked<std::optional<std::string>> last_text;
  runtime::Locked<std::optional<LastPaste>> last_paste;
  runtime::Locked<std::optional<LastDictation>> last_dictation;
  const std::shared_ptr<http::Client> http;
  runtime::Sender<LearnJob> learn_tx;
  runtime::Locked<std::optional<KeptDictation>> kept;
  std::atomic<bool> busy{false};  // a dictation is recorded or its turn still runs
  // False while the notes retention in `settings` stands in for one that settings.json could
  // not give (settings::StoredSettings): no meeting note is removed by age on its account.
  std::atomic<bool> notes_retention_chosen;
  // settings.json links to a damaged file that nothing keeps a copy of (settings::StoredSettings).
  const bool settings_link_target_unkept;
  // The start could not read the record's file for the moment, and it has not read since: it is
  // not written over (settings::WriteCare::unread, settings::update_usage and update_history).
  // Each changes only with its record's lock held.
  std::atomic<bool> settings_unread{false};
  std::atomic<bool> usage_unread{false};
  std::atomic<bool> history_unread{false};
};

// Writes settings.json as this run writes it (settings::WriteCare), with the settings lock held.
inline runtime::Status store_settings(AppState& state, const settings::Settings& settings) {
  runtime::Status written = settings::write_settings(
      state.data_dir, settings, {state.notes_retention_chosen, state.settings_link_target_unkept, state.settings_unread});
  if (written) state.settings_unread = false;
  return written;
}

// Writes usage.json from the run's record, with the usage lock held; while the file is unread,
// `usage` may take in what it holds (settings::update_usage).
inline runtime::Status store_usage(AppState& state, settings::Usage& usage) {
  bool unread = state.usage_unread;
  runtime::Status written = settings::update_usage(state.data_dir, usage, unread);
  state.usage_unread = unread;
  return written;
}

// The same for history.json, with the history lock held (settings::update_history).
inline runtime::Status store_history(AppState& state, settings::History& history) {
  bool unread = state.history_unread;
  runtime::Status written = settings::update_history(state.data_dir, history, unread);
  state.history_unread = unread;
  return written;
}

// Replaces history.json with the list the user asked for (emptied or cleared by privacy), with
// the history lock held: what a file unread at start held is not wanted either.
inline runtime::Status replace_history(AppState& state, const settings::History& history) {
  runtime::Status written = settings::write_history(state.data_dir, history);
  if (written) state.history_unread = false;
  return written;
}

}  // namespace tirnel::state
