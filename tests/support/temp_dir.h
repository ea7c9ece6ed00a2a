#pragma once
// A fresh folder for one test, removed with everything in it afterwards.

#include <filesystem>
#include <string>

namespace tirnel::testing {

class TempDir {
 public:
  TempDir();
  // Below `parent` in place of the system's temporary folder (/dev/shm: one in memory, on a
  // file system of its own).
  explicit TempDir(const std::filesystem::path& parent);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Whether the two folders lie on one file system (a second link of a file can be made from
// one into the other).
bool on_one_file_system(const std::filesystem::path& a, const std::filesystem::path& b);

// The whole content of a file ("" when missing).
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& content);
// Whether any file under `folder`, at any depth, holds `needle`.
bool some_file_contains(const std::filesystem::path& folder, const std::string& needle);

}  // namespace tirnel::testing
