#include "platform_linux/linux_program_paths.h"

#include <cstdlib>
#include <system_error>

namespace tirnel::platform_linux {
namespace {

const std::filesystem::path own_link = "/proc/self/exe";

}  // namespace

runtime::Result<std::filesystem::path> LinuxProgramPaths::executable() {
  std::error_code error;
  auto program = std::filesystem::read_symlink(own_link, error);
  if (error) return runtime::fail(error.message());
  return program;
}

std::filesystem::path LinuxProgramPaths::restart_path() {
  auto program = executable();
  return program ? *program : own_link;
}

std::optional<std::filesystem::path> xdg_config_home() {
  if (const char* config_home = std::getenv("XDG_CONFIG_HOME"); config_home && *config_home == '/') {
    return std::filesystem::path(config_home);
  }
  if (const char* home = std::getenv("HOME"); home && *home == '/') return std::filesystem::path(home) / ".config";
  return std::nullopt;
}

}  // namespace tirnel::platform_linux
