#include "local/model_file.h"

#include <cerrno>
#include <fstream>
#include <ios>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "runtime/log.h"

namespace tirnel::local {
namespace {

// Once per file and fault: the preload at every recording start meets the same fault again.
void log_once(std::string line) {
  static std::mutex mutex;
  static std::set<std::string> logged;
  std::lock_guard lock(mutex);
  if (logged.insert(line).second) runtime::log(line);
}

}  // namespace

runtime::Failure<std::string> model_file_failure(const std::filesystem::path& path, std::string_view what_went_wrong) {
  log_once(fmt::format("on-device model: {} {}", path.string(), what_went_wrong));
  return runtime::fail(fmt::format("The {} model's {} {}.", path.parent_path().filename().string(),
                                   path.filename().string(), what_went_wrong));
}

runtime::Result<std::string> read_model_file(const std::filesystem::path& path) {
  auto unreadable = [&] {
    return model_file_failure(path, "could not be read: " + std::error_code(errno, std::generic_category()).message());
  };
  std::ifstream in(path, std::ios::binary);
  if (!in) return unreadable();
  std::string text;
  try {
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
    // The stream's buffer throws when the system refuses a read (a folder in the file's place).
    return unreadable();
  }
  if (in.bad()) return unreadable();
  return text;
}

}  // namespace tirnel::local
