/*
 * Gives each test a folder with a unique name and deletes the whole tree with its object,
 * alongside helpers that write, read and search the files tests leave there.
 */
#include "support/temp_dir.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tirnel::testing {

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path()) {}

TempDir::TempDir(const std::filesystem::path& parent) {
  std::string pattern = (parent / "tirnel-test-XXXXXX").string();
  // Overwrites the six X's in place, so `pattern` holds the real name only once this has
  // succeeded.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The overload with an error code does not throw for a file it cannot remove; an exception
  // leaving a destructor would end the test program.
  std::filesystem::remove_all(path_, ignored);
}

bool on_one_file_system(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat first {}, second {};
  if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) throw std::runtime_error("stat failed");
  return first.st_dev == second.st_dev;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void write_file(const std::filesystem::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

bool some_file_contains(const std::filesystem::path& folder, const std::string& needle) {
  std::error_code error;
  // A folder that cannot be opened, or a failed step, ends the search with false instead of
  // throwing.
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_regular_file(error) && read_file(it->path()).find(needle) != std::string::npos) return true;
  }
  return false;
}

}  // namespace tirnel::testing
