#include "platform_linux/program_file_installer.h"

#include "runtime/atomic_file.h"

namespace tirnel::platform_linux {

runtime::Result<void, runtime::Error> ProgramFileInstaller::install(std::string_view package) {
  // A package for another system (or a truncated one) would leave a program that cannot start.
  if (!package.starts_with("\x7f" "ELF")) return runtime::fail(runtime::Error("the update package is not a Linux program"));
  runtime::Status written = runtime::write_file_atomically(program_, package, 0755);
  if (!written) return runtime::fail(runtime::Error("the update could not be installed", runtime::Error(written.error())));
  return {};
}

}  // namespace tirnel::platform_linux
