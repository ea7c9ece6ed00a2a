#pragma once
// Putting a downloaded and verified update package in place of the running program's
// files. The caller restarts the program afterwards.

#include <string_view>

#include "platform/service_slot.h"
#include "runtime/error.h"

namespace tirnel::platform {

class PackageInstaller {
 public:
  virtual ~PackageInstaller() = default;
  // Installs the package; on failure the installed program is left as it was and the
  // error says why.
  virtual runtime::Result<void, runtime::Error> install(std::string_view package) = 0;
};

// The process's installer. Until one is installed it is one that refuses every package.
PackageInstaller& package_installer();

// Installs `replacement` as the process's installer for the life of this object.
class ScopedPackageInstaller : public ScopedService<PackageInstaller> {
 public:
  explicit ScopedPackageInstaller(PackageInstaller& replacement);
};

}  // namespace tirnel::platform
