#include "support/process_log.h"

#include <filesystem>

#include "runtime/log.h"
#include "support/temp_dir.h"

namespace tirnel::testing {
namespace {

const TempDir& log_folder() {
  static const TempDir folder;
  return folder;
}

std::filesystem::path log_path() {
  static const bool opened = (runtime::open_log(log_folder().path()), true);
  (void)opened;
  return log_folder() / "tirnel.log";
}

}  // namespace

void remove_process_log() {
  std::error_code ignored;
  std::filesystem::remove_all(log_folder().path(), ignored);
}

LogWatch::LogWatch() : start_(read_file(log_path()).size()) {}

std::string LogWatch::new_lines() const { return read_file(log_path()).substr(start_); }

}  // namespace tirnel::testing
