#include "platform/installer.h"

namespace tirnel::platform {
namespace {

class NoInstaller final : public PackageInstaller {
 public:
  runtime::Result<void, runtime::Error> install(std::string_view) override {
    return runtime::fail(runtime::Error("updates cannot be installed on this system"));
  }
};

NoInstaller none;
ServiceSlot<PackageInstaller> slot{none};

}  // namespace

PackageInstaller& package_installer() { return slot.get(); }

ScopedPackageInstaller::ScopedPackageInstaller(PackageInstaller& replacement) : ScopedService(slot, replacement) {}

}  // namespace tirnel::platform
