#include "main/dispatch.h"

#include <exception>
#include <string>

#include <fmt/format.h>

#include "runtime/async_runtime.h"
#include "runtime/log.h"
#include "state/app_state.h"

namespace tirnel::main {

using namespace commands;

namespace {

constexpr std::string_view failed_body_text = "Something went wrong. Try again.";

// The detail of the first argument that cannot be read, or its value (empty: no value).
runtime::Result<std::any> read_argument(const CommandEntry& entry, const ArgSpec& spec, const json::Value& payload) {
  if (payload.is_binary()) {
    return runtime::fail(fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                     entry.name, spec.key));
  }
  const json::Value* value = nullptr;
  if (payload.is_object()) {
    auto found = payload.find(spec.key);
    if (found != payload.end()) value = &*found;
  }
  if (value == nullptr && !spec.optional) {
    return runtime::fail(fmt::format("command {} missing required key {}", entry.name, spec.key));
  }
  if (value == nullptr || (spec.optional && value->is_null())) return std::any();
  return spec.read(*value);
}

void send_answer(const shell::Invocation& invocation, Answer answer) {
  if (answer) {
    invocation.reply(true, std::move(answer).value());
  } else {
    invocation.reply(false, answer.error());
  }
}

Answer failed_body(const std::string& command, const std::string& what) {
  runtime::log(fmt::format("command {} failed: {}", command, what));
  return runtime::fail(std::string(failed_body_text));
}

Answer run_sync(const CommandEntry& entry, CommandCall& call) {
  try {
    return entry.sync(call);
  } catch (const std::exception& error) {
    return failed_body(call.command(), error.what());
  }
}

boost::asio::awaitable<void> run_async(shell::App* app, const CommandEntry* entry, shell::Invocation invocation) {
  auto call = read_call(*app, *entry, invocation);
  if (!call) {
    invocation.reply(false, call.error());
    co_return;
  }
  std::string command = call->command();
  Answer answer = runtime::fail(std::string(failed_body_text));
  try {
    answer = co_await entry->async(std::move(call).value());
  } catch (const std::exception& error) {
    answer = failed_body(command, error.what());
  }
  send_answer(invocation, std::move(answer));
}

}  // namespace

runtime::Result<CommandCall> read_call(shell::App& app, const CommandEntry& entry,
                                       const shell::Invocation& invocation) {
  std::any state;
  if (entry.injected.state) {
    std::shared_ptr<state::AppState> registered = app.state<state::AppState>();
    if (!registered) {
      return runtime::fail(fmt::format(
          "state not managed for field `state` on command `{}`. You must call `.manage()` before using this command",
          entry.name));
    }
    state = std::move(registered);
  }
  std::vector<std::pair<std::string_view, std::any>> args;
  args.reserve(entry.args.size());
  for (const ArgSpec& spec : entry.args) {
    auto value = read_argument(entry, spec, invocation.args);
    if (!value) {
      return runtime::fail(
          fmt::format("invalid args `{}` for command `{}`: {}", spec.key, entry.name, value.error()));
    }
    args.emplace_back(spec.key, std::move(value).value());
  }
  return CommandCall(app, std::string(entry.name), std::move(state), std::move(args));
}

bool dispatch_command(shell::App& app, shell::Invocation& invocation, const CommandTable& table) {
  const CommandEntry* entry = table.find(invocation.command);
  if (entry == nullptr) return false;
  if (entry->kind == CommandKind::async) {
    runtime::async_runtime().spawn(run_async(&app, entry, std::move(invocation)));
    return true;
  }
  auto call = read_call(app, *entry, invocation);
  if (!call) {
    invocation.reply(false, call.error());
    return true;
  }
  send_answer(invocation, run_sync(*entry, *call));
  return true;
}

void handle_command(shell::App& app, shell::Invocation invocation) {
  if (!dispatch_command(app, invocation)) invocation.reply(false, shell::not_found_text(invocation.command));
}

}  // namespace tirnel::main
