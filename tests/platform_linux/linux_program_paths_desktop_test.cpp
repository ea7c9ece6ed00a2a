// The program's paths on Linux. Where the XDG configuration folder lies is checked with the
// autostart entry, which is kept there.

#include "platform_linux/linux_program_paths.h"

#include <gtest/gtest.h>

namespace tirnel::platform_linux {
namespace {

namespace fs = std::filesystem;

TEST(LinuxProgramPaths, TheProcessLinkNamesTheProgram) {
  LinuxProgramPaths paths;
  const fs::path program = fs::read_symlink("/proc/self/exe");
  EXPECT_EQ(paths.executable().value(), program);
  EXPECT_EQ(paths.restart_path(), program);
  EXPECT_EQ(paths.settings_folder(), xdg_config_home());
}

}  // namespace
}  // namespace tirnel::platform_linux
