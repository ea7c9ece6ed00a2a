#include "shell/app.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "shell/asset_server.h"

namespace tirnel::shell {

std::string not_allowed_text(std::string_view command) {
  return fmt::format("Command {} not allowed by ACL", command);
}

std::string not_found_text(std::string_view command) { return fmt::format("Command {} not found", command); }

App::App(Context context, std::unique_ptr<Host> host, CommandHandler handler)
    : context_(std::move(context)), host_(std::move(host)), handler_(std::move(handler)) {
  host_->attach(*this);
}

App::~App() = default;

HostWindow* App::find_window(std::string_view label) {
  auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second.get();
}

HostWindow* App::window(std::string_view label) {
  std::lock_guard lock(windows_mutex_);
  return find_window(label);
}

Result<HostWindow*> App::create_window(const WindowConfig& entry) {
  std::lock_guard lock(windows_mutex_);
  if (find_window(entry.label) != nullptr) return runtime::fail(fmt::format("a window labelled {} exists", entry.label));
  auto created = host_->create_window(entry);
  if (!created) return runtime::fail(created.take_error());
  HostWindow* window = created->get();
  windows_.emplace(std::string(entry.label), std::move(created.value()));
  return window;
}

void App::window_closed(std::string_view label) {
  std::lock_guard lock(windows_mutex_);
  auto found = windows_.find(label);
  if (found != windows_.end()) windows_.erase(found);
}

Status App::emit_to(std::string_view label, std::string_view event, const nlohmann::ordered_json& payload) {
  std::lock_guard lock(windows_mutex_);
  HostWindow* target = find_window(label);
  if (target == nullptr) return runtime::fail(fmt::format("no window labelled {}", label));
  return target->emit(event, payload);
}

void App::invoke(Invocation invocation) {
  const PermissionTable table = context_.permissions != nullptr ? *context_.permissions : PermissionTable{core_grants()};
  if (invocation.origin != app_origin || !table.allows(invocation.command, invocation.window)) {
    invocation.reply(false, not_allowed_text(invocation.command));
    return;
  }
  if (invocation.command.starts_with("shell.")) {
    answer_core(invocation);
    return;
  }
  if (!handler_) {
    invocation.reply(false, not_found_text(invocation.command));
    return;
  }
  handler_(*this, std::move(invocation));
}

void App::answer_core(const Invocation& call) {
  const std::string& op = call.command;
  HostWindow* caller = window(call.window);
  auto size_answer = [&](Result<PhysicalSize> size) {
    if (!size) return call.reply(false, size.error());
    call.reply(true, {{"height", size->height}, {"width", size->width}});
  };
  if (op == "shell.event.listen" || op == "shell.event.unlisten") {
    // Pages keep their own listeners; the native side sends events to a window as a whole.
    call.reply(true, nullptr);
  } else if (op == "shell.app.name") {
    call.reply(true, context_.identity.product_name);
  } else if (op == "shell.app.version") {
    call.reply(true, context_.identity.version);
  } else if (op == "shell.app.identifier") {
    call.reply(true, context_.identity.identifier);
  } else if (op == "shell.window.label") {
    call.reply(true, call.window);
  } else if (caller != nullptr && op == "shell.window.inner_size") {
    size_answer(caller->inner_size());
  } else if (caller != nullptr && op == "shell.window.outer_size") {
    size_answer(caller->outer_size());
  } else if (caller != nullptr && op == "shell.window.scale_factor") {
    auto monitor = caller->current_monitor();
    if (!monitor) return call.reply(false, monitor.error());
    call.reply(true, monitor->has_value() ? (*monitor)->scale : 1.0);
  } else {
    call.reply(false, not_found_text(op));
  }
}

AssetResponse App::serve(std::string_view path) {
  const AssetTable& table = context_.assets != nullptr ? *context_.assets : embedded_assets();
  return serve_asset(table, context_.content_security_policy, path);
}

std::vector<std::string_view> App::injected_scripts() const {
  const AssetTable& table = context_.assets != nullptr ? *context_.assets : embedded_assets();
  std::vector<std::string_view> sources;
  for (const InjectedScript& script : table.scripts) sources.push_back(script.source);
  return sources;
}

int App::run(SetupStep setup) {
  int code = host_->run([this, setup = std::move(setup)] {
    for (const WindowConfig& entry : context_.windows) {
      if (!entry.create_at_start) continue;
      auto created = create_window(entry);
      if (!created) {
        std::fprintf(stderr, "error while building Tirnel: %s\n", created.error().c_str());
        host_->exit(fatal_exit_code);
        return;
      }
    }
    Status done = setup ? setup(*this) : Status{};
    if (!done) {
      std::fprintf(stderr, "Failed to setup app: %s\n", done.error().c_str());
      host_->exit(fatal_exit_code);
      return;
    }
    set_up_ = true;
  });
  return code;
}

void App::restart() {
  restart_requested_ = true;
  exit(0);
}

Builder& Builder::command_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

Builder& Builder::single_instance(std::filesystem::path socket_path, SecondInstanceHandler handler) {
  socket_path_ = std::move(socket_path);
  second_instance_ = std::move(handler);
  return *this;
}

Builder& Builder::autostart_args(std::vector<std::string> args) {
  autostart_args_ = std::move(args);
  return *this;
}

Builder& Builder::setup(SetupStep step) {
  setup_ = std::move(step);
  return *this;
}

Result<std::unique_ptr<App>, runtime::Error> Builder::build(Context context, std::unique_ptr<Host> host,
                                                            const std::vector<std::string>& args) {
  std::unique_ptr<InstanceListener> listener;
  if (second_instance_) {
    char folder[4096];
    std::string working_folder = getcwd(folder, sizeof folder) != nullptr ? folder : "";
    auto claim = claim_instance(socket_path_, args, working_folder);
    if (!claim) return runtime::fail(runtime::Error("the one-instance guard failed", claim.take_error()));
    if (!claim->listener) return std::unique_ptr<App>();
    listener = std::move(claim->listener);
  }
  auto app = std::make_unique<App>(std::move(context), std::move(host), handler_);
  app->autostart_args_ = autostart_args_;
  if (listener) {
    App* running = app.get();
    SecondInstanceHandler handler = second_instance_;
    runtime::Status started = listener->start([running, handler](std::vector<std::string> later_args,
                                                                 std::string working_folder) {
      // A program that is ending would take the launch and do nothing with it; one whose setup
      // has not finished would act on it over its unfinished start (or its message box).
      if (running->ending_) return LaunchAnswer::ending;
      if (!running->set_up_) return LaunchAnswer::starting;
      running->post([running, handler, later_args = std::move(later_args),
                     working_folder = std::move(working_folder)]() mutable {
        handler(*running, std::move(later_args), std::move(working_folder));
      });
      return LaunchAnswer::taken;
    });
    if (!started) return runtime::fail(runtime::Error("the one-instance guard failed", runtime::Error(started.error())));
    app->instance_ = std::move(listener);
  }
  return app;
}

}  // namespace tirnel::shell
