#include "local/model_file.h"

#include <cerrno>
#include <fstream>
#include <ios>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include "runtime/log.h"

namespace tirnel::local {

runtime::Failure<std::string> model_file_failure(const std::filesystem::path& path, std::string_view what_went_wrong) {
  runtime::log(fmt::format("on-device model: {} {}", path.string(), what_went_wrong));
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
