#include "support/process_log.h"

#include <filesystem>

#include "runtime/log.h"
#include "support/temp_dir.h"

namespace tirnel::testing {
namespace {

std::filesystem::path log_path() {
  static const TempDir folder;
  static const bool opened = (runtime::open_log(folder.path()), true);
  (void)opened;
  return folder / "tirnel.log";
}

}  // namespace

LogWatch::LogWatch() : start_(read_file(log_path()).size()) {}

std::string LogWatch::new_lines() const { return read_file(log_path()).substr(start_); }

}  // namespace tirnel::testing
