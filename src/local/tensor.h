#pragma once
// A read-only tensor: row-major values with their shape, and whatever keeps the values alive
// (the weights file's mapping, or a buffer of converted values). The values are floats, or,
// for a weight matrix that loses nothing by it, half-precision values (local/half.h).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace tirnel::local {

struct Tensor {
  std::vector<std::size_t> shape;
  const float* data = nullptr;  // none when held at half precision
  std::shared_ptr<const void> owner;
  const std::uint16_t* halves = nullptr;  // IEEE binary16 bit patterns, when held so

  std::size_t size() const {
    std::size_t count = 1;
    for (std::size_t extent : shape) count *= extent;
    return count;
  }
  bool half() const { return halves != nullptr; }
  // The values of a single-precision tensor.
  std::span<const float> values() const { return {data, size()}; }
};

}  // namespace tirnel::local
