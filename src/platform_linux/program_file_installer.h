#pragma once
// Installing an update on Linux: the package is the new program file. It is written
// beside the running one and renamed over it in one step, so the program file is always
// either the old program or the new one, whole. The running process keeps the old file
// open until it restarts into the new one.

#include <filesystem>

#include "platform/installer.h"

namespace tirnel::platform_linux {

class ProgramFileInstaller final : public platform::PackageInstaller {
 public:
  explicit ProgramFileInstaller(std::filesystem::path program) : program_(std::move(program)) {}
  runtime::Result<void, runtime::Error> install(std::string_view package) override;

 private:
  std::filesystem::path program_;
};

}  // namespace tirnel::platform_linux
