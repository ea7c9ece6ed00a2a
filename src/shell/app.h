#pragma once
// The application handle: the shell context, the windows by label, events to a window,
// the state registry, the command bridge, the tray, the opener, dialogs and the event loop.

#include <any>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "runtime/error.h"
#include "shell/context.h"
#include "shell/host.h"
#include "shell/instance_guard.h"

namespace tirnel::shell {

class App;

// Carries out a command call that the permission check let through; must answer it
// through invocation.reply, now or later.
using CommandHandler = std::function<void(App& app, Invocation invocation)>;
using SetupStep = std::function<Status(App& app)>;
using SecondInstanceHandler =
    std::function<void(App& app, std::vector<std::string> args, std::string working_folder)>;

class App : private HostClient {
 public:
  App(Context context, std::unique_ptr<Host> host, CommandHandler handler);
  ~App() override;
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const Context& context() const { return context_; }
  Host& host() { return *host_; }

  // An open window; null when none has the label. Use the window on the event-loop thread.
  HostWindow* window(std::string_view label);
  // Creates the window of a window entry; fails when one with its label is open.
  Result<HostWindow*> create_window(const WindowConfig& entry);
  // Sends an event to the window with that label only; callable from any thread.
  Status emit_to(std::string_view label, std::string_view event, const nlohmann::ordered_json& payload);

  // The state registry: one shared value per type, registered once.
  template <class T>
  void manage(std::shared_ptr<T> value) {
    std::lock_guard lock(state_mutex_);
    states_.try_emplace(typeid(T), std::move(value));
  }
  template <class T>
  std::shared_ptr<T> state() const {
    std::lock_guard lock(state_mutex_);
    auto found = states_.find(typeid(T));
    return found == states_.end() ? nullptr : std::any_cast<std::shared_ptr<T>>(found->second);
  }

  Status create_tray(TrayConfig tray) { return host_->create_tray(std::move(tray)); }
  Status open(std::string_view target) { return host_->open(target); }
  Status reveal(const std::string& file) { return host_->reveal(file); }

  // The command bridge: checks the caller's permission, then hands the call on.
  void invoke(Invocation invocation) override;
  AssetResponse serve(std::string_view path) override;
  void window_closed(std::string_view label) override;

  // Runs the event loop: creates the windows marked for start, runs the setup step,
  // then serves events until exit(); answers the exit code.
  int run(SetupStep setup);
  void post(std::function<void()> job) { host_->post(std::move(job)); }
  // From then on, later launches are no longer taken.
  void exit(int code) {
    ending_ = true;
    host_->exit(code);
  }
  // Ends the event loop; run() then starts the program again with the same arguments.
  // Callable from any thread.
  void restart();
  bool restart_requested() const { return restart_requested_; }
  // Gives up the one-instance socket, so that a later launch starts a program of its own
  // while this one still ends.
  void release_instance() { instance_.reset(); }
  // The launch arguments that a start at login passes to the program.
  const std::vector<std::string>& autostart_args() const { return autostart_args_; }

 private:
  std::vector<std::string_view> injected_scripts() const override;
  Icon window_icon() const override { return context_.default_icon; }
  void answer_core(const Invocation& invocation);

  Context context_;
  std::unique_ptr<Host> host_;
  CommandHandler handler_;
  HostWindow* find_window(std::string_view label);

  std::mutex windows_mutex_;
  std::map<std::string, std::unique_ptr<HostWindow>, std::less<>> windows_;
  mutable std::mutex state_mutex_;
  std::map<std::type_index, std::any> states_;
  std::atomic<bool> restart_requested_ = false;
  std::atomic<bool> ending_ = false;
  // The setup step has succeeded: a later launch is taken from then on.
  std::atomic<bool> set_up_ = false;
  std::vector<std::string> autostart_args_;
  std::unique_ptr<InstanceListener> instance_;

  friend class Builder;
};

// Puts the shell together: the command handler, the one-instance guard, the launch
// arguments of start at login and the setup step.
class Builder {
 public:
  Builder& command_handler(CommandHandler handler);
  // With a guard, a later launch hands its arguments to this instance, where `handler`
  // runs on the event-loop thread.
  Builder& single_instance(std::filesystem::path socket_path, SecondInstanceHandler handler);
  Builder& autostart_args(std::vector<std::string> args);
  Builder& setup(SetupStep step);

  const std::vector<std::string>& autostart_args() const { return autostart_args_; }

  // The application, or none when another instance is running and took this launch's
  // arguments (`args`, program path first).
  Result<std::unique_ptr<App>, runtime::Error> build(Context context, std::unique_ptr<Host> host,
                                                     const std::vector<std::string>& args);
  int run(App& app) { return app.run(setup_); }

 private:
  CommandHandler handler_;
  std::filesystem::path socket_path_;
  SecondInstanceHandler second_instance_;
  std::vector<std::string> autostart_args_;
  SetupStep setup_;
};

// Exit code of a fatal stop: the shell or the setup step could not start the application.
inline constexpr int fatal_exit_code = 101;

// The rejection texts of the command bridge.
std::string not_allowed_text(std::string_view command);
std::string not_found_text(std::string_view command);

}  // namespace tirnel::shell
