#pragma once
// An application on the in-memory host whose command bridge lets every window call every
// name the tests use, with the program's dispatcher behind it, and the shared state of a
// fresh data folder. Calls go through the real bridge and wait for their answer, so
// synchronous and asynchronous commands are called the same way.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <chrono>

#include "commands/command_table.h"
#include "main/dispatch.h"
#include "main/shell_context.h"
#include "runtime/channel.h"
#include "settings/settings.h"
#include "shell/app.h"
#include "shell/headless_host.h"
#include "state/app_state.h"
#include "support/temp_dir.h"

namespace tirnel::testing {

struct CommandAnswer {
  bool resolved = false;
  nlohmann::ordered_json value;
};

class CommandApp {
 public:
  // Windows "main" and "pill" are open; the state is registered unless told otherwise.
  explicit CommandApp(bool with_state = true);

  shell::HeadlessHost& host() { return *host_; }
  shell::App& app() { return *app_; }
  state::AppState& state() { return *state_; }
  const std::filesystem::path& data() const { return data_.path(); }

  // Registers the state (for a CommandApp made without it), as a start whose notes retention
  // does or does not stand in for one settings.json could not give, with `http` as the shared
  // client.
  void register_state(bool retention_stands_in = false, std::shared_ptr<http::Client> http = nullptr);

  // Calls `command` as the page of `window`; the answer, or none when none came in 10 s.
  std::optional<CommandAnswer> call(const std::string& command, nlohmann::json args = nlohmann::json::object(),
                                    const std::string& window = "main");

  // The events the window received so far, by name.
  std::vector<std::string> events(const std::string& window) const;

 private:
  TempDir data_;
  shell::HeadlessHost* host_ = nullptr;
  std::unique_ptr<shell::App> app_;
  std::shared_ptr<state::AppState> state_;
};

}  // namespace tirnel::testing

namespace tirnel::testing {
namespace command_app_detail {

// Names that are no command but that a permission table might still let through.
inline constexpr std::string_view stray_names[] = {"Bring_to_front", "bring_to_front ", "BRING_TO_FRONT", "bring_to_fron",
                                            "connect_key",    "remove_key",      "save_providers", "open_link"};

inline const shell::PermissionTable& every_name_allowed() {
  static const std::vector<shell::Grant> grants = [] {
    std::vector<shell::Grant> all;
    for (const commands::CommandEntry& entry : main::command_table().entries()) all.push_back({entry.name, {"main", "pill"}});
    for (std::string_view name : stray_names) all.push_back({name, {"main", "pill"}});
    return all;
  }();
  static const shell::PermissionTable table{grants};
  return table;
}

}  // namespace command_app_detail

inline CommandApp::CommandApp(bool with_state) {
  auto fake = std::make_unique<shell::HeadlessHost>();
  host_ = fake.get();
  shell::Context context = main::build_shell_context();
  context.permissions = &command_app_detail::every_name_allowed();
  app_ = std::make_unique<shell::App>(std::move(context), std::move(fake), main::handle_command);
  for (std::string label : {"main", "pill"}) (void)app_->create_window(*app_->context().window(label));
  if (with_state) register_state();
}

inline void CommandApp::register_state(bool retention_stands_in, std::shared_ptr<http::Client> http) {
  state_ = std::make_shared<state::AppState>(data_.path(), settings::default_settings(), settings::Usage{},
                                                settings::History{}, std::move(http),
                                                runtime::unbounded<state::LearnJob>().first, !retention_stands_in);
  app_->manage(state_);
}

inline std::optional<CommandAnswer> CommandApp::call(const std::string& command, nlohmann::json args,
                                              const std::string& window) {
  auto [sender, receiver] = runtime::unbounded<CommandAnswer>();
  app_->invoke(shell::Invocation{window, std::string(shell::app_origin), command, std::move(args),
                                 [sender](bool resolved, nlohmann::ordered_json value) mutable {
                                   sender.send(CommandAnswer{resolved, std::move(value)});
                                 }});
  return receiver.recv_for(std::chrono::seconds(10));
}

inline std::vector<std::string> CommandApp::events(const std::string& window) const {
  std::vector<std::string> names;
  for (const auto& [name, payload] : host_->events_of(window)) names.push_back(name);
  return names;
}

}  // namespace tirnel::testing
