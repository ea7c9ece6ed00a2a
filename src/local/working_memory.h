#pragma once
// Working memory for a network pass: values that are written in full before they are read, so
// nothing fills it first. A pass first touches tens of megabytes of it; large blocks are asked for
// in huge pages, so that touching them costs one fault per 2 MB rather than one per 4 KB page.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tirnel::local {

struct ReleaseWorkingMemory {
  std::size_t mapped_bytes = 0;  // 0: taken from the heap
  void operator()(float* values) const;
};

using WorkingMemory = std::unique_ptr<float[], ReleaseWorkingMemory>;

// Room for `count` floats, left unfilled. Throws std::bad_alloc when there is no memory.
WorkingMemory unfilled(std::size_t count);

// Room for `count` half-precision weights, left unfilled, which every decoder step reads from
// end to end: in 4 KB pages each page of a matrix costs the read an address translation of its
// own and a fresh start of the processor's prefetching, which held the step's matrix-vector
// products on one or two threads to two thirds of their rate in huge pages (on a Zen 3). A
// block's whole huge pages are asked for as such; the part past the last one stays in small
// pages, so that the block holds no more memory than its values. Throws std::bad_alloc when
// there is no memory.
std::shared_ptr<std::uint16_t[]> unfilled_halves(std::size_t count);

}  // namespace tirnel::local
