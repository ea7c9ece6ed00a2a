#pragma once
// The program's paths on Linux: the process's own link names its file, and the settings
// folder is the XDG configuration folder.

#include "platform/program_paths.h"

namespace tirnel::platform_linux {

// $XDG_CONFIG_HOME, or ~/.config when it is unset, empty or relative; nothing without an
// absolute home folder either.
std::optional<std::filesystem::path> xdg_config_home();

class LinuxProgramPaths final : public platform::ProgramPaths {
 public:
  runtime::Result<std::filesystem::path> executable() override;
  // The file the process's link names; the link itself when it cannot be read, as
  // starting the link starts the same file.
  std::filesystem::path restart_path() override;
  std::optional<std::filesystem::path> settings_folder() override { return xdg_config_home(); }
};

}  // namespace tirnel::platform_linux
