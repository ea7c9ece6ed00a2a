#pragma once
// Start at login in memory. Tests choose whether the process is packaged, what state its
// startup task is in and what the system makes of a request to enable it, and which
// calls fail; they read back the login entry the program left.

#include <mutex>
#include <optional>

#include "platform/start_at_login.h"

namespace tirnel::platform_fake {

class FakeStartAtLogin final : public platform::StartAtLogin {
 public:
  struct Task {
    std::string id = "TirnelStartup";
    platform::StartupTaskState state = platform::StartupTaskState::disabled;
    // The state a request to enable ends in; none: the request succeeds with `enabled`,
    // unless the user or a policy holds the task off (then the state stays as it is).
    std::optional<platform::StartupTaskState> enable_ends_in;
    std::string fail_lookup;   // non-empty: the lookup fails with this text
    std::string fail_state;    // non-empty: reading the state fails with this text
    std::string fail_request;  // non-empty: the enable request fails with this text
    std::string fail_disable;  // non-empty: disabling fails with this text
  };

  // What the fake system holds; tests set these before or while the program runs.
  bool is_packaged = false;
  std::optional<std::vector<std::string>> entry;  // the login entry's launch arguments
  std::string fail_entry_query;                   // non-empty: entry_enabled fails
  std::string fail_entry_change;                  // non-empty: enable and disable fail
  Task task;
  std::optional<int> activation;                  // none: no activation arguments

  // What the program did.
  std::size_t entry_writes = 0;

  bool packaged() override;
  runtime::Result<bool> entry_enabled() override;
  runtime::Status enable_entry(const std::vector<std::string>& launch_args) override;
  runtime::Status disable_entry() override;
  runtime::Result<std::shared_ptr<platform::StartupTask>> startup_task(std::string_view id) override;
  runtime::Result<int> activation_kind() override;

  std::recursive_mutex mutex;
};

}  // namespace tirnel::platform_fake
