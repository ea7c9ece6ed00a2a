#include "shell/download_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

namespace tirnel::shell {
namespace {

// Leaves room under the file system's 255 bytes for " (999)" and the download's own
// temporary suffix.
constexpr std::size_t longest_name = 200;
constexpr int most_numbered = 999;

bool blank(char c) { return c == ' ' || c == '\t'; }

// Cut at a character boundary, never inside a UTF-8 sequence.
std::string cut(std::string name) {
  if (name.size() <= longest_name) return name;
  std::size_t end = longest_name;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  name.resize(end);
  return name;
}

std::string numbered(const std::string& name, int number) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return fmt::format("{} ({})", name, number);
  return fmt::format("{} ({}){}", name.substr(0, dot), number, name.substr(dot));
}

}  // namespace

std::string download_file_name(std::string_view suggested) {
  if (const std::size_t slash = suggested.find_last_of("/\\"); slash != std::string_view::npos) {
    suggested.remove_prefix(slash + 1);
  }
  std::string name;
  for (char c : suggested) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) name += c;
  }
  std::size_t start = 0;
  while (start < name.size() && (name[start] == '.' || blank(name[start]))) ++start;
  name.erase(0, start);
  name = cut(std::move(name));
  while (!name.empty() && blank(name.back())) name.pop_back();
  return name.empty() ? "download" : name;
}

std::string DownloadFailure::text() const {
  std::string said = sentence;
  for (std::size_t at = 0; at < values.size(); ++at) {
    const std::string placeholder = fmt::format("{{{}}}", at);
    if (const std::size_t found = said.find(placeholder); found != std::string::npos) said.replace(found, placeholder.size(), values[at]);
  }
  return said;
}

runtime::Result<std::filesystem::path, DownloadFailure> reserve_download_file(const std::filesystem::path& folder,
                                                                              std::string_view name) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return runtime::Failure<DownloadFailure>{{"Couldn't make the folder {0}: {1}", {folder.string(), error.message()}}};
  const std::string wanted(name);
  for (int number = 0; number <= most_numbered; ++number) {
    const std::filesystem::path path = folder / (number == 0 ? wanted : numbered(wanted, number));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST) return runtime::Failure<DownloadFailure>{{"Couldn't save {0}: {1}", {path.string(), std::strerror(errno)}}};
  }
  return runtime::Failure<DownloadFailure>{{"Couldn't save {0}: every numbered name is taken in {1}", {wanted, folder.string()}}};
}

}  // namespace tirnel::shell
