#include "platform_fake/fake_installer.h"

namespace tirnel::platform_fake {

runtime::Result<void, runtime::Error> FakeInstaller::install(std::string_view package) {
  std::lock_guard lock(mutex_);
  if (!failure_.empty()) return runtime::fail(runtime::Error(failure_));
  installed_.emplace_back(package);
  return {};
}

void FakeInstaller::set_failure(std::string message) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(message);
}

std::vector<std::string> FakeInstaller::installed() const {
  std::lock_guard lock(mutex_);
  return installed_;
}

}  // namespace tirnel::platform_fake
