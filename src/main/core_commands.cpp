#include "main/core_commands.h"

#include <algorithm>
#include <string>

#include "hotkey/default_bindings.h"
#include "hotkey/hotkeys.h"
#include "hotkey/validate_binding.h"
#include "main/history_pruning.h"
#include "main/launch_at_login.h"
#include "main/state_snapshot.h"
#include "pill/set_pill_clickable.h"
#include "pill/show_main_window.h"
#include "runtime/async_runtime.h"
#include "runtime/clock.h"
#include "settings/json_forms.h"
#include "settings/settings_file.h"
#include "state/app_state.h"

namespace tirnel::main {

using namespace commands;

namespace {

using state::AppState;
using settings::Settings;

// Privacy empties the history (and its file, every time); otherwise the retention applies
// and the file is written only when something went.
void apply_history_rules(AppState& state, const Settings& settings) {
  auto history = state.history.lock();
  if (settings.privacy) {
    history->clear();
    (void)state::replace_history(state, *history);
  } else if (settings::trim_history(*history, settings.history_hours, runtime::now_millis())) {
    (void)state::store_history(state, *history);
  }
}

// The settings lock is held from the copy of the learned fields to the replacement of the
// record, so that a habit or word the learning watcher stores meanwhile waits and is kept.
Answer save_settings(CommandCall& call) {
  AppState& state = call.state<state::AppState>();
  Settings incoming = call.get<Settings>("settings");
  bool new_retention = false;
  {
    auto stored = state.settings.lock();
    incoming.style_rules = stored->style_rules;
    incoming.style_seen = stored->style_seen;
    if (auto written = state::store_settings(state, incoming); !written) return no_result(written);
    new_retention = incoming.notes_days != stored->notes_days;
    // A retention the user picks ends the stand-in: notes go by it from now on.
    if (new_retention && !state.notes_retention_chosen) {
      settings::mark_retention_chosen(state.data_dir);
      state.notes_retention_chosen = true;
    }
    apply_history_rules(state, incoming);
    *stored = incoming;
  }
  hotkey::set_bindings(incoming.shortcuts);
  // What a shorter retention no longer keeps goes now rather than at the next daily pass:
  // the tool server reads the notes folder too. Reading every note is no work for the
  // window's thread.
  if (new_retention) {
    runtime::async_runtime().spawn_blocking([kept = call.app().state<AppState>()] { prune_meeting_notes(*kept); });
  }
  return no_result();
}

// The chords after a change: written, then put in force. A failed write keeps the change in
// memory but leaves the key-chord machine on the chords it had.
Answer store_shortcuts(AppState& state, const Settings& stored) {
  if (auto written = state::store_settings(state, stored); !written) return no_result(written);
  hotkey::set_bindings(stored.shortcuts);
  return json::to_ordered(stored.shortcuts);
}

Answer set_shortcut(CommandCall& call) {
  AppState& state = call.state<state::AppState>();
  const auto& action = call.get<std::string>("action");
  const auto& keys = call.get<std::vector<std::uint32_t>>("keys");
  auto stored = state.settings.lock();
  if (auto valid = hotkey::validate_binding(action, keys, stored->shortcuts); !valid) return no_result(valid);
  auto field = std::ranges::find(settings::binding_fields, action, &settings::BindingField::name);
  if (field == settings::binding_fields.end()) return runtime::fail(std::string("unknown action"));
  stored->shortcuts.*(field->chord) = keys;
  return store_shortcuts(state, *stored);
}

Answer reset_shortcuts(CommandCall& call) {
  AppState& state = call.state<state::AppState>();
  auto stored = state.settings.lock();
  stored->shortcuts = hotkey::default_bindings();
  return store_shortcuts(state, *stored);
}

// Removes what `remove` picks from the stored settings and writes them; on success the pill
// lets clicks through again and the main window reloads what learning holds.
template <class Remove>
Answer undo_learning(CommandCall& call, Remove remove) {
  AppState& state = call.state<state::AppState>();
  {
    auto stored = state.settings.lock();
    remove(*stored);
    if (auto written = state::store_settings(state, *stored); !written) return no_result(written);
  }
  pill::set_pill_clickable(call.app(), false);
  (void)call.app().emit_to("main", "settings-changed", nullptr);
  return no_result();
}

Answer undo_learned(CommandCall& call) {
  const auto& word = call.get<std::string>("word");
  return undo_learning(call, [&](Settings& stored) { std::erase(stored.vocabulary, word); });
}

Answer remove_style_rule(CommandCall& call) {
  const auto& key = call.get<std::string>("key");
  return undo_learning(call, [&](Settings& stored) {
    std::erase_if(stored.style_rules, [&](const settings::Rule& rule) { return settings::rule_key(rule) == key; });
  });
}

// Written even when nothing matched, so the file always agrees with what the user saw.
Answer delete_history(CommandCall& call) {
  AppState& state = call.state<state::AppState>();
  const auto at = call.optional<std::uint64_t>("at");
  auto history = state.history.lock();
  if (!at) {
    history->clear();
    return no_result(state::replace_history(state, *history));
  }
  std::erase_if(*history, [&](const settings::HistoryItem& item) { return item.at == *at; });
  return no_result(state::store_history(state, *history));
}

Answer reset_usage(CommandCall& call) {
  AppState& state = call.state<state::AppState>();
  auto usage = state.usage.lock();
  *usage = settings::Usage{};
  runtime::Status written = settings::write_usage(state.data_dir, *usage);
  // What a file unread at start held is reset too.
  if (written) state.usage_unread = false;
  return no_result(written);
}

Answer bring_to_front(CommandCall& call) {
  pill::show_main_window(call.app());
  return no_result();
}

// Permissions that Windows asks for; this desktop grants both without asking.
Answer accessibility_status(CommandCall&) { return json::OrderedValue(true); }
Answer microphone_status(CommandCall&) { return json::OrderedValue("granted"); }
Answer nothing_to_do(CommandCall&) { return no_result(); }

boost::asio::awaitable<Answer> switch_launch_at_login(CommandCall call) {
  co_return no_result(set_launch_at_login(call.app(), call.get<bool>("enabled")));
}

}  // namespace

void register_main_commands(CommandTable& table) {
  table.add_sync("accessibility_status", main_window, inject_none, {}, accessibility_status);
  table.add_sync("bring_to_front", main_window, inject_app, {}, bring_to_front);
  table.add_sync("delete_history", main_window, inject_state, {arg::optional(arg::integer("at"))}, delete_history);
  table.add_async("get_state", main_window, inject_app_state, {}, get_state);
  table.add_sync("microphone_status", main_window, inject_none, {}, microphone_status);
  table.add_sync("open_accessibility", main_window, inject_none, {}, nothing_to_do);
  table.add_sync("remove_style_rule", both_windows, inject_app_state, {arg::string("key")}, remove_style_rule);
  table.add_sync("request_microphone", main_window, inject_none, {}, nothing_to_do);
  table.add_sync("reset_shortcuts", main_window, inject_state, {}, reset_shortcuts);
  table.add_sync("reset_usage", main_window, inject_state, {}, reset_usage);
  table.add_sync("save_settings", main_window, inject_state, {arg::record<Settings>("settings", "Settings")}, save_settings);
  table.add_async("set_launch_at_login", main_window, inject_app, {arg::boolean("enabled")}, switch_launch_at_login);
  table.add_sync("set_shortcut", main_window, inject_state, {arg::string("action"), arg::integer32_array("keys")}, set_shortcut);
  table.add_sync("undo_learned", both_windows, inject_app_state, {arg::string("word")}, undo_learned);
}

}  // namespace tirnel::main
