#include "platform_fake/fake_installed_apps.h"

namespace tirnel::platform_fake {

std::vector<platform::InstalledApp> FakeInstalledApps::list() {
  std::lock_guard lock(mutex_);
  ++listings_;
  return apps_;
}

runtime::Status FakeInstalledApps::launch(const std::string& app_id) {
  std::lock_guard lock(mutex_);
  if (!fail_launch_.empty()) return runtime::fail(fail_launch_);
  launched_.push_back(app_id);
  return {};
}

void FakeInstalledApps::set_apps(std::vector<platform::InstalledApp> apps) {
  std::lock_guard lock(mutex_);
  apps_ = std::move(apps);
}

void FakeInstalledApps::fail_launch(std::string reason) {
  std::lock_guard lock(mutex_);
  fail_launch_ = std::move(reason);
}

int FakeInstalledApps::listings() const {
  std::lock_guard lock(mutex_);
  return listings_;
}

std::vector<std::string> FakeInstalledApps::launched() const {
  std::lock_guard lock(mutex_);
  return launched_;
}

}  // namespace tirnel::platform_fake
