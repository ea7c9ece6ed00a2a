#include "platform_fake/fake_start_at_login.h"

namespace tirnel::platform_fake {
namespace {

bool held_off(platform::StartupTaskState state) {
  return state == platform::StartupTaskState::disabled_by_user || state == platform::StartupTaskState::disabled_by_policy;
}

// The fake's task object reads and changes the task of its fake, like a handle on the
// system's task.
class FakeTask final : public platform::StartupTask {
 public:
  explicit FakeTask(FakeStartAtLogin& owner) : owner_(owner) {}

  runtime::Result<platform::StartupTaskState> state() override {
    std::lock_guard lock(owner_.mutex);
    if (!owner_.task.fail_state.empty()) return runtime::fail(owner_.task.fail_state);
    return owner_.task.state;
  }

  runtime::Result<platform::StartupTaskState> request_enable() override {
    std::lock_guard lock(owner_.mutex);
    FakeStartAtLogin::Task& task = owner_.task;
    if (!task.fail_request.empty()) return runtime::fail(task.fail_request);
    if (task.enable_ends_in) {
      task.state = *task.enable_ends_in;
    } else if (!held_off(task.state) && task.state != platform::StartupTaskState::enabled_by_policy) {
      task.state = platform::StartupTaskState::enabled;
    }
    return task.state;
  }

  runtime::Status disable() override {
    std::lock_guard lock(owner_.mutex);
    FakeStartAtLogin::Task& task = owner_.task;
    if (!task.fail_disable.empty()) return runtime::fail(task.fail_disable);
    if (task.state == platform::StartupTaskState::enabled) task.state = platform::StartupTaskState::disabled;
    return {};
  }

 private:
  FakeStartAtLogin& owner_;
};

}  // namespace

bool FakeStartAtLogin::packaged() {
  std::lock_guard lock(mutex);
  return is_packaged;
}

runtime::Result<bool> FakeStartAtLogin::entry_enabled() {
  std::lock_guard lock(mutex);
  if (!fail_entry_query.empty()) return runtime::fail(fail_entry_query);
  return entry.has_value();
}

runtime::Status FakeStartAtLogin::enable_entry(const std::vector<std::string>& launch_args) {
  std::lock_guard lock(mutex);
  if (!fail_entry_change.empty()) return runtime::fail(fail_entry_change);
  entry = launch_args;
  ++entry_writes;
  return {};
}

runtime::Status FakeStartAtLogin::disable_entry() {
  std::lock_guard lock(mutex);
  if (!fail_entry_change.empty()) return runtime::fail(fail_entry_change);
  entry.reset();
  return {};
}

runtime::Result<std::shared_ptr<platform::StartupTask>> FakeStartAtLogin::startup_task(std::string_view id) {
  std::lock_guard lock(mutex);
  if (!task.fail_lookup.empty()) return runtime::fail(task.fail_lookup);
  if (id != task.id) return runtime::fail(std::string("Element not found."));
  return std::shared_ptr<platform::StartupTask>(std::make_shared<FakeTask>(*this));
}

runtime::Result<int> FakeStartAtLogin::activation_kind() {
  std::lock_guard lock(mutex);
  if (!activation) return runtime::fail(std::string("The process has no activation arguments."));
  return *activation;
}

}  // namespace tirnel::platform_fake
