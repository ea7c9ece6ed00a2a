#pragma once
// Starting the program when the user logs in. Two ways exist, told apart by whether the
// process runs with a package identity: a packaged program has a startup task that the
// system switches on and off (and that the user or a policy may keep off); any other
// program has a login entry that starts it with the shell's launch arguments.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/service_slot.h"
#include "runtime/error.h"

namespace tirnel::platform {

// The values are the system's own.
enum class StartupTaskState {
  disabled = 0,
  disabled_by_user = 1,
  enabled = 2,
  disabled_by_policy = 3,
  enabled_by_policy = 4,
};

// The activation kind of a process that its startup task started.
inline constexpr int startup_task_activation_kind = 1020;

class StartupTask {
 public:
  virtual ~StartupTask() = default;
  virtual runtime::Result<StartupTaskState> state() = 0;
  // Asks the system to switch the task on and answers the state it ends in.
  virtual runtime::Result<StartupTaskState> request_enable() = 0;
  virtual runtime::Status disable() = 0;
};

class StartAtLogin {
 public:
  virtual ~StartAtLogin() = default;

  // Whether the running process has a package identity; asked afresh at each use.
  virtual bool packaged() = 0;

  // The login entry of a program that is not packaged. Enabling (re)writes the entry so
  // that the program starts with `launch_args` at login.
  virtual runtime::Result<bool> entry_enabled() = 0;
  virtual runtime::Status enable_entry(const std::vector<std::string>& launch_args) = 0;
  virtual runtime::Status disable_entry() = 0;

  // The package's startup task with that id; an error text when there is none.
  virtual runtime::Result<std::shared_ptr<StartupTask>> startup_task(std::string_view id) = 0;
  // How the system activated the running process; an error when it gives no activation.
  virtual runtime::Result<int> activation_kind() = 0;
};

// The process's start-at-login service. Until one is installed it is one with no entry
// and no package, which refuses to switch anything on.
StartAtLogin& start_at_login();

// Installs `replacement` as the process's service for the life of this object.
class ScopedStartAtLogin : public ScopedService<StartAtLogin> {
 public:
  explicit ScopedStartAtLogin(StartAtLogin& replacement);
};

}  // namespace tirnel::platform
