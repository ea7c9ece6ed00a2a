#include "platform/program_paths.h"

namespace tirnel::platform {
namespace {

class NoProgramPaths final : public ProgramPaths {
 public:
  runtime::Result<std::filesystem::path> executable() override {
    return runtime::fail(std::string("This system cannot name the running program."));
  }
  std::filesystem::path restart_path() override { return {}; }
  std::optional<std::filesystem::path> settings_folder() override { return std::nullopt; }
};

NoProgramPaths none;
ServiceSlot<ProgramPaths> slot{none};

}  // namespace

ProgramPaths& program_paths() { return slot.get(); }

ScopedProgramPaths::ScopedProgramPaths(ProgramPaths& replacement) : ScopedService(slot, replacement) {}

}  // namespace tirnel::platform
