#pragma once
// Where a recording's bytes come from: a file on disk, or anything else that can be read
// and positioned (the tests' generated recordings).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>

#include "runtime/error.h"

namespace tirnel::upload {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to buffer.size() bytes from the current position; 0 at the end; nullopt when
  // reading failed (the end coming early counts as failing).
  virtual std::optional<std::size_t> read(std::span<std::byte> buffer) = 0;
  // Moves to `position` bytes from the start; false when that is not possible.
  virtual bool seek(std::uint64_t position) = 0;
  virtual std::uint64_t size() const = 0;
};

// The regular file at `path`, opened for reading; "Couldn't open that file." otherwise.
runtime::Result<std::unique_ptr<ByteSource>> open_file_source(const std::filesystem::path& path);

}  // namespace tirnel::upload
