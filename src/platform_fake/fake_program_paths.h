#pragma once
// The program's paths in memory: a test names the program's file and the settings folder.

#include "platform/program_paths.h"

namespace tirnel::platform_fake {

class FakeProgramPaths final : public platform::ProgramPaths {
 public:
  // A path left out is one the system cannot name.
  explicit FakeProgramPaths(std::optional<std::filesystem::path> executable = std::nullopt,
                            std::optional<std::filesystem::path> settings_folder = std::nullopt)
      : executable_(std::move(executable)), settings_folder_(std::move(settings_folder)) {}

  runtime::Result<std::filesystem::path> executable() override;
  std::filesystem::path restart_path() override { return executable_.value_or(std::filesystem::path()); }
  std::optional<std::filesystem::path> settings_folder() override { return settings_folder_; }

 private:
  const std::optional<std::filesystem::path> executable_;
  const std::optional<std::filesystem::path> settings_folder_;
};

}  // namespace tirnel::platform_fake
