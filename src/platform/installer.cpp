#include "platform/installer.h"

namespace tirnel::platform {
namespace {

class NoInstaller final : public PackageInstaller {
 public:
  runtime::Result<void, runtime::Error> install(std::string_view) override {
    return runtime::fail(runtime::Error("updates cannot be installed on this system"));
  }
};

NoInstaller no_installer;
ServiceSlot<PackageInstaller> installer_slot{no_installer};

}  // namespace

PackageInstaller& package_installer() { return installer_slot.get(); }

ScopedPackageInstaller::ScopedPackageInstaller(PackageInstaller& replacement) : ScopedService(installer_slot, replacement) {}

}  // namespace tirnel::platform
