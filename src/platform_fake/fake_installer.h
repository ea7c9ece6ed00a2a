#pragma once
// An installer in memory: records the packages it was given and fails when told to.

#include <mutex>
#include <string>
#include <vector>

#include "platform/installer.h"

namespace tirnel::platform_fake {

class FakeInstaller final : public platform::PackageInstaller {
 public:
  runtime::Result<void, runtime::Error> install(std::string_view package) override;

  void set_failure(std::string message);
  std::vector<std::string> installed() const;

 private:
  mutable std::mutex mutex_;
  std::string failure_;
  std::vector<std::string> installed_;
};

}  // namespace tirnel::platform_fake
