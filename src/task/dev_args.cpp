#include "task/dev_args.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <variant>

#include <date/tz.h>
#include <fmt/format.h>

#include "actions/app_windows.h"
#include "actions/run_voice_action.h"
#include "cloud/service_calls.h"
#include "pill/pill_update.h"
#include "runtime/async_runtime.h"
#include "runtime/atomic_file.h"
#include "runtime/clock.h"
#include "runtime/files.h"
#include "runtime/local_time.h"
#include "runtime/log.h"
#include "screen/workers.h"
#include "state/app_state.h"
#include "state/screen_task_state.h"
#include "task/debug_log.h"
#include "task/snapshot_form.h"
#include "task/step_runner.h"
#include "task/task_loop.h"
#include "text/characters.h"

namespace tirnel::task {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using boost::asio::awaitable;
using runtime::Result;

std::shared_ptr<state::AppState> app_state(shell::App& app) {
  std::shared_ptr<state::AppState> state = app.state<state::AppState>();
  if (!state) std::terminate();
  return state;
}

// The value after the first occurrence of `name`; none when absent or last.
std::optional<std::string> value_of(const std::vector<std::string>& args, std::string_view name) {
  auto found = std::find(args.begin(), args.end(), name);
  if (found == args.end() || std::next(found) == args.end()) return std::nullopt;
  return *std::next(found);
}

bool has(const std::vector<std::string>& args, std::string_view name) {
  return std::find(args.begin(), args.end(), name) != args.end();
}

std::string local_time(const char* pattern) {
  const auto now = std::chrono::floor<std::chrono::seconds>(runtime::clock().wall_now());
  return date::format(pattern, date::make_zoned(&runtime::local_zone(), now).get_local_time());
}

cloud::CommandRequest dev_command(const std::string& turn, const std::string& text) {
  cloud::CommandRequest request;
  request.turn = turn;
  request.instruction = text;
  request.app = "dev";
  return request;
}

void show_outcome(shell::App& app, const Result<std::string>& outcome) {
  if (outcome) {
    pill::update_pill(app, pill::PillUpdate{.state = pill::PillState::toast,
                                                    .text = fmt::format("✓ {}", outcome.value())});
  } else {
    pill::show_error(app, outcome.error());
  }
}

// The action the service makes of `text`, as a dev command: "/v1/local" for the turn, then
// "/v1/command" with the text as the instruction.
awaitable<Result<json::Value>> action_for(shell::App& app, const std::string& text, std::string_view no_turn) {
  std::shared_ptr<state::AppState> state = app_state(app);
  auto local = co_await cloud::post_local(state->http, text, 3.0, std::nullopt, true);
  if (!local) co_return runtime::fail(local.error().message());
  if (!local->turn) co_return runtime::fail(std::string(no_turn));
  auto command = co_await cloud::post_command(state->http, dev_command(local->turn->id, text));
  if (!command) co_return runtime::fail(command.error().message());
  if (!std::holds_alternative<cloud::ActionReply>(*command)) co_return runtime::fail("Not taken as an action.");
  co_return std::get<cloud::ActionReply>(*command).action;
}

void set_debug_marker(const fs::path& data_folder, const std::string& value) {
  const fs::path marker = data_folder / "debug-tasks";
  bool ok = false;
  if (value == "on") {
    std::ofstream file(marker, std::ios::trunc);
    ok = file.good();
  } else {
    std::error_code error;
    ok = fs::remove(marker, error);
  }
  runtime::log(fmt::format("dev: debug log {} ({})", value, ok ? "ok" : "failed"));
}

}  // namespace

std::string describe_dev_outcome(const Result<std::string>& outcome) {
  const std::string& text = outcome ? outcome.value() : outcome.error();
  std::string escaped;
  for (std::size_t at = 0; at < text.size();) {
    const text::Character c = text::character_at(text, at);
    switch (c.value) {
      case U'"': escaped += "\\\""; break;
      case U'\\': escaped += "\\\\"; break;
      case U'\n': escaped += "\\n"; break;
      case U'\r': escaped += "\\r"; break;
      case U'\t': escaped += "\\t"; break;
      default:
        if (c.value < 0x20 || (c.value >= 0x7f && c.value < 0xa0)) {
          escaped += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c.value));
        } else {
          escaped.append(text.substr(at, c.length));
        }
    }
    at += c.length;
  }
  return fmt::format("{}(\"{}\")", outcome ? "Ok" : "Err", escaped);
}

std::string screen_dump_name(std::string_view time, std::string_view label) {
  std::string name = fmt::format("{}-", time);
  for (std::size_t at = 0; at < label.size();) {
    const text::Character c = text::character_at(label, at);
    if (text::is_alphanumeric(c.value)) {
      name.append(label.substr(at, c.length));
    } else {
      name += '_';
    }
    at += c.length;
  }
  return name + ".json";
}

awaitable<void> run_dev_command(shell::App& app, std::string text) {
  Result<json::Value> answer = co_await action_for(app, text, "No turn for the command.");
  Result<actions::VoiceAction> action =
      answer ? actions::deserialize_voice_action(answer.value()) : Result<actions::VoiceAction>(runtime::fail(answer.error()));
  Result<std::string> outcome = runtime::fail(action ? "" : action.error());
  if (action) {
    runtime::log(fmt::format("dev: action {}", action->kind));
    outcome = co_await actions::run_voice_action(app, action.value(), "dev");
  }
  runtime::log(outcome ? "dev: command done" : "dev: command failed");
  start_debug_log(app_state(app)->data_dir, fmt::format("act: {}", describe_dev_outcome(outcome)));
}

awaitable<void> run_dev_task(shell::App& app, std::string text) {
  const fs::path data_folder = app_state(app)->data_dir;
  start_debug_log(data_folder, fmt::format("dev task: {}", text));
  Result<json::Value> action = co_await action_for(app, text, "No turn for the task.");
  Result<std::string> outcome = runtime::fail("");
  if (!action) {
    outcome = runtime::fail(action.error());
  } else if (const json::Value& found = action.value(); found.contains("task") && found["task"].is_string()) {
    outcome = found["task"].get<std::string>();
  } else {
    outcome = runtime::fail(fmt::format("Not a task: {}", found.contains("kind") ? found["kind"].dump() : "null"));
  }
  start_debug_log(data_folder, fmt::format("started: {}", describe_dev_outcome(outcome)));
  if (outcome) outcome = co_await run_task(app, text, outcome.value());
  start_debug_log(data_folder, fmt::format("ended: {}", describe_dev_outcome(outcome)));
  show_outcome(app, outcome);
}

awaitable<void> save_screen_snapshot(shell::App& app, std::string label) {
  if (label != "front") {
    co_await runtime::async_runtime().blocking([&label] { return actions::bring_to_front(label); });
    co_await runtime::sleep(900ms);
  }
  Result<Result<screen::ScreenSnapshot>> worker = co_await snapshot_on_worker();
  const std::string failure = !worker ? worker.error() : !worker.value() ? worker.value().error() : "";
  if (!worker || !worker.value()) {
    runtime::log(fmt::format("dev: screen not read: {}", failure));
    co_return;
  }
  const screen::ScreenSnapshot& snapshot = worker.value().value();
  // A dump holds what the window showed: the user's alone, like every file of the data folder.
  const fs::path folder = app_state(app)->data_dir / "screens";
  (void)runtime::create_private_folders(folder);  // the write reports what failed
  std::error_code error;
  if (fs::is_directory(fs::symlink_status(folder, error))) fs::permissions(folder, fs::perms::owner_all, error);
  const fs::path file = folder / screen_dump_name(local_time("%H%M%S"), label);
  if (auto written = runtime::write_file_atomically(file, serialize_window_snapshot_text(snapshot)); !written) {
    runtime::log(fmt::format("dev: screen not saved: {}", written.error()));
    co_return;
  }
  runtime::log(fmt::format("dev: screen saved ({} items)", snapshot.items.size()));
}

bool run_dev_args(shell::App& app, const std::vector<std::string>& args) {
  std::shared_ptr<state::AppState> state = app.state<state::AppState>();
  if (!state || !state->settings.lock()->developer_switches) return false;
  if (std::optional<std::string> text = value_of(args, "--act")) {
    runtime::log("dev: command asked for");
    runtime::async_runtime().spawn(run_dev_command(app, *text));
    return true;
  }
  if (std::optional<std::string> text = value_of(args, "--task")) {
    runtime::log(fmt::format("dev: task asked for (debug log {})", debug_log_on(state->data_dir) ? "on" : "off"));
    runtime::async_runtime().spawn(run_dev_task(app, *text));
    return true;
  }
  if (has(args, "--confirm")) {
    runtime::log("dev: confirm");
    (void)state::confirm_screen_step();
    return true;
  }
  if (has(args, "--stop")) {
    runtime::log("dev: stop");
    state::stop_screen_task();
    return true;
  }
  if (std::optional<std::string> value = value_of(args, "--debug-tasks")) {
    set_debug_marker(state->data_dir, *value);
    return true;
  }
  if (std::optional<std::string> label = value_of(args, "--dump-screen")) {
    runtime::async_runtime().spawn(save_screen_snapshot(app, *label));
    return true;
  }
  return false;
}

}  // namespace tirnel::task
