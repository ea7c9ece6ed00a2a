#pragma once
// A whole file mapped read-only into memory; the mapping lives as long as the object.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>

#include "runtime/error.h"

namespace tirnel::local {

class MappedFile {
 public:
  // When the file cannot be opened or mapped, what went wrong, to follow the file's name: "could
  // not be opened: Permission denied".
  static runtime::Result<std::shared_ptr<const MappedFile>> open(const std::filesystem::path& path);

  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  std::span<const std::byte> bytes() const { return {data_, size_}; }

  // Drops the process's copies of the whole pages inside `range`, a part of bytes(), once its
  // values are held elsewhere: they stay readable, and are read from the file again if touched.
  void release(std::span<const std::byte> range) const;

 private:
  MappedFile(const std::byte* data, std::size_t size) : data_(data), size_(size) {}

  const std::byte* data_;
  std::size_t size_;
};

}  // namespace tirnel::local
