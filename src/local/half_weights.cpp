#include "local/half_weights.h"

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

#include "local/compute.h"
#include "local/half.h"
#include "local/working_memory.h"

namespace tirnel::local {

namespace {

// Values per piece of the conversion on the pool: large enough to cost well over a hand-off.
constexpr std::size_t VALUES_PER_PIECE = 1 << 16;

// The value at `index` of little-endian F32 or BF16 bytes, read without assuming alignment.
float stored_value(const std::byte* bytes, bool brain, std::size_t index) {
  if (brain) {
    std::uint16_t bits;
    std::memcpy(&bits, bytes + 2 * index, sizeof bits);
    return std::bit_cast<float>(std::uint32_t(bits) << 16);
  }
  float value;
  std::memcpy(&value, bytes + 4 * index, sizeof value);
  return value;
}

}  // namespace

runtime::Result<Tensor> read_half_where_exact(const SafeTensors& file, const std::string& tensor) {
  auto stored = file.stored(tensor);
  if (!stored) return runtime::fail(stored.error());
  const std::string& dtype = stored->entry->dtype;
  Tensor result{stored->entry->shape, nullptr, nullptr};
  const std::size_t count = result.size();
  static_assert(std::endian::native == std::endian::little, "safetensors stores little-endian values");

  if (dtype == "F16") {
    const std::byte* start = stored->bytes.data();
    if (reinterpret_cast<std::uintptr_t>(start) % alignof(std::uint16_t) == 0) {
      result.halves = reinterpret_cast<const std::uint16_t*>(start);
      result.owner = stored->file;
      return result;
    }
    std::shared_ptr<std::uint16_t[]> copy = unfilled_halves(count);
    std::memcpy(copy.get(), start, count * sizeof(std::uint16_t));
    result.halves = copy.get();
    result.owner = std::move(copy);
    return result;
  }
  if (dtype != "F32" && dtype != "BF16") return file.f32(tensor);

  const bool brain = dtype == "BF16";
  std::shared_ptr<std::uint16_t[]> halves = unfilled_halves(count);
  std::atomic<bool> exact{true};
  parallel_for(count, VALUES_PER_PIECE, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end && exact.load(std::memory_order_relaxed); ++i) {
      auto half = exact_half(stored_value(stored->bytes.data(), brain, i));
      if (!half) {
        exact.store(false, std::memory_order_relaxed);
        return;
      }
      halves[i] = *half;
    }
  });
  if (!exact.load()) return file.f32(tensor);
  stored->file->release(stored->bytes);
  result.halves = halves.get();
  result.owner = std::move(halves);
  return result;
}

}  // namespace tirnel::local
