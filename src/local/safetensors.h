#pragma once
// Reading (and, for fixtures and benchmarks, writing) the safetensors weights format: an
// 8-byte little-endian header length, a JSON header naming each tensor's dtype, shape and
// byte range, then the tensors' bytes.
//
// Every field of the header is checked against the file before any tensor byte is read,
// so a truncated or lying header is an error and never a read past the mapping.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "local/mapped_file.h"
#include "local/tensor.h"
#include "runtime/error.h"

namespace tirnel::local {

struct TensorEntry {
  std::string dtype;
  std::vector<std::size_t> shape;
  std::size_t begin = 0;  // byte range inside the data section
  std::size_t end = 0;
};

// A tensor's bytes as the file stores them, and the mapping that holds them.
struct StoredTensor {
  const TensorEntry* entry = nullptr;
  std::span<const std::byte> bytes;
  std::shared_ptr<const MappedFile> file;
};

// The format's own bound on a header's length.
inline constexpr std::uint64_t kMaxHeaderBytes = 100'000'000;

// What the header of a file for a known model can be: one that is longer, or that describes
// fewer or more tensors than the model is made of, is damaged. Tensors are counted as the
// header's members, the format's metadata among them.
struct HeaderBound {
  std::uint64_t max_bytes = kMaxHeaderBytes;
  std::uint64_t min_tensors = 0;
  std::uint64_t max_tensors = UINT64_MAX;
};

class SafeTensors {
 public:
  // A header outside `bound` is refused before it is parsed: its length is read first, then its
  // members are counted without a tree, so that a tree is built only of a header within it.
  static runtime::Result<SafeTensors> open(const std::filesystem::path& path, HeaderBound bound = {});
  // `name` is used in messages only.
  static runtime::Result<SafeTensors> parse(std::shared_ptr<const MappedFile> file, std::string name,
                                            HeaderBound bound = {});

  const std::string& name() const { return name_; }

  const std::map<std::string, TensorEntry>& entries() const { return entries_; }
  bool contains(const std::string& tensor) const { return entries_.contains(tensor); }

  // The tensor's bytes as stored, whatever its dtype; an error names a tensor the file lacks.
  runtime::Result<StoredTensor> stored(const std::string& tensor) const;

  // The tensor as f32: a view of the mapping when stored as aligned F32, otherwise a converted
  // copy (F16, BF16, or F32 at an odd offset). Other dtypes are an error.
  runtime::Result<Tensor> f32(const std::string& tensor) const;

 private:
  SafeTensors(std::shared_ptr<const MappedFile> file, std::string name, std::size_t data_start,
              std::map<std::string, TensorEntry> entries)
      : file_(std::move(file)), name_(std::move(name)), data_start_(data_start), entries_(std::move(entries)) {}

  std::shared_ptr<const MappedFile> file_;
  std::string name_;
  std::size_t data_start_;
  std::map<std::string, TensorEntry> entries_;
};

struct TensorSpec {
  std::string name;
  std::vector<std::size_t> shape;
};

// Writes F32 tensors in the given order; `fill` receives each tensor's index and its values
// to fill, one tensor at a time, so that large files need no copy of themselves in memory.
runtime::Status write_safetensors(const std::filesystem::path& path, const std::vector<TensorSpec>& tensors,
                                  const std::function<void(std::size_t, std::span<float>)>& fill);

}  // namespace tirnel::local
