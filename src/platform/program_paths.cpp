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

NoProgramPaths no_program_paths;
ServiceSlot<ProgramPaths> program_paths_slot{no_program_paths};

}  // namespace

ProgramPaths& program_paths() { return program_paths_slot.get(); }

ScopedProgramPaths::ScopedProgramPaths(ProgramPaths& replacement) : ScopedService(program_paths_slot, replacement) {}

}  // namespace tirnel::platform
