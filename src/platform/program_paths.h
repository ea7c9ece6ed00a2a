#pragma once
// Where the running program's file is and where programs keep the user's settings, as the
// system names them.

#include <filesystem>
#include <optional>

#include "platform/service_slot.h"
#include "runtime/error.h"

namespace tirnel::platform {

class ProgramPaths {
 public:
  virtual ~ProgramPaths() = default;
  // The running program's file, for other programs to start it. Error: the system's reason
  // it cannot be named.
  virtual runtime::Result<std::filesystem::path> executable() = 0;
  // What starts this program again from inside it: its file, or, when that cannot be named,
  // whatever else the system offers for it.
  virtual std::filesystem::path restart_path() = 0;
  // The folder in which programs keep the user's settings, each in a folder of its own;
  // nothing when the system names none.
  virtual std::optional<std::filesystem::path> settings_folder() = 0;
};

// The process's paths. Until one is installed it names nothing.
ProgramPaths& program_paths();

class ScopedProgramPaths : public ScopedService<ProgramPaths> {
 public:
  explicit ScopedProgramPaths(ProgramPaths& replacement);
};

}  // namespace tirnel::platform
