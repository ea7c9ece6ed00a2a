#include "local/working_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <new>

namespace tirnel::local {

namespace {

constexpr std::size_t HUGE_PAGE = std::size_t(2) << 20;

std::size_t round_up(std::size_t value, std::size_t unit) { return (value + unit - 1) / unit * unit; }

// An anonymous mapping of `length` bytes (whole small pages) from a huge page's boundary: mapped
// with a huge page to spare, and the spare trimmed.
std::byte* map_from_huge_boundary(std::size_t length) {
  void* mapping = ::mmap(nullptr, length + HUGE_PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) throw std::bad_alloc();
  const auto base = reinterpret_cast<std::uintptr_t>(mapping);
  const std::uintptr_t start = round_up(base, HUGE_PAGE);
  if (start > base) ::munmap(mapping, start - base);
  if (const std::size_t tail = HUGE_PAGE - (start - base); tail > 0)
    ::munmap(reinterpret_cast<void*>(start + length), tail);
  return reinterpret_cast<std::byte*>(start);
}

}  // namespace

void ReleaseWorkingMemory::operator()(float* values) const {
  if (mapped_bytes == 0) {
    delete[] values;
  } else {
    ::munmap(values, mapped_bytes);
  }
}

WorkingMemory unfilled(std::size_t count) {
  const std::size_t bytes = count * sizeof(float);
  if (bytes < HUGE_PAGE) return WorkingMemory(new float[count], {});
  // Whole aligned huge pages, so that the kernel can back every part of the block with them.
  const std::size_t length = round_up(bytes, HUGE_PAGE);
  std::byte* start = map_from_huge_boundary(length);
  // Only a hint: where huge pages are off, the block is ordinary memory.
  ::madvise(start, length, MADV_HUGEPAGE);
  return WorkingMemory(reinterpret_cast<float*>(start), {length});
}

std::shared_ptr<std::uint16_t[]> unfilled_halves(std::size_t count) {
  const std::size_t bytes = count * sizeof(std::uint16_t);
  if (bytes < HUGE_PAGE) return std::shared_ptr<std::uint16_t[]>(new std::uint16_t[count]);
  const std::size_t length = round_up(bytes, std::size_t(::sysconf(_SC_PAGESIZE)));
  std::byte* start = map_from_huge_boundary(length);
  ::madvise(start, bytes / HUGE_PAGE * HUGE_PAGE, MADV_HUGEPAGE);
  return std::shared_ptr<std::uint16_t[]>(reinterpret_cast<std::uint16_t*>(start),
                                          [length](std::uint16_t* halves) { ::munmap(halves, length); });
}

}  // namespace tirnel::local
