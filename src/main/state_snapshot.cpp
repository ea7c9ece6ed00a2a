#include "main/state_snapshot.h"

#include <cmath>

#include "json/writer.h"
#include "local/models.h"
#include "main/launch_at_login.h"
#include "main/setup.h"
#include "settings/settings.h"
#include "shell/update_manifest.h"
#include "style/style_rules_list.h"
#include "update/pending.h"

namespace tirnel::main {

json::Value state_snapshot(shell::App& app, state::AppState& state) {
  const settings::Usage usage = state.usage.copy();
  json::Value snapshot = json::Value::object();
  snapshot["settings"] = settings::serialize_settings(*state.settings.lock());
  snapshot["usage"] = json::to_value(usage);
  const double total_cost = usage.transcribe_cost + usage.cleanup_cost;
  snapshot["totalCost"] = std::isfinite(total_cost) ? json::Value(total_cost) : json::Value(nullptr);
  {
    json::Value history = json::Value::array();
    auto items = state.history.lock();
    for (const settings::HistoryItem& item : *items) history.push_back(json::to_value(item));
    snapshot["history"] = std::move(history);
  }
  snapshot["edition"] = "cloud";
  snapshot["version"] = app.context().identity.version;
  snapshot["testMode"] = false;
  snapshot["keys"] = session_stored(app);
  // The page says where things are kept in the words of this platform.
  snapshot["platform"] = std::string(shell::update_target());
  snapshot["providers"] = nullptr;
  snapshot["launchAtLogin"] = launch_at_login_enabled();
  snapshot["localModels"] = json::Value(local::local_models_json(state.data_dir));
  snapshot["styleRules"] = style::describe_style_rules(state.settings.lock()->style_rules);
  const std::optional<std::string> pending = update::pending_version(app);
  snapshot["updateReady"] = pending ? json::Value(*pending) : json::Value(nullptr);
  return snapshot;
}

boost::asio::awaitable<commands::Answer> get_state(commands::CommandCall call) {
  co_return json::OrderedValue(state_snapshot(call.app(), call.state<state::AppState>()));
}

}  // namespace tirnel::main
