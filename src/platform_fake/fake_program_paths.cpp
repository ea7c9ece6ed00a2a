#include "platform_fake/fake_program_paths.h"

namespace tirnel::platform_fake {

runtime::Result<std::filesystem::path> FakeProgramPaths::executable() {
  if (!executable_) return runtime::fail(std::string("This system cannot name the running program."));
  return *executable_;
}

}  // namespace tirnel::platform_fake
