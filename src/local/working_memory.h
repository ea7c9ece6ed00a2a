#pragma once
// Working memory for a network pass: values that are written in full before they are read, so
// nothing fills it first. A pass first touches tens of megabytes of it; large blocks are asked for
// in huge pages, so that touching them costs one fault per 2 MB rather than one per 4 KB page.

#include <cstddef>
#include <memory>

namespace tirnel::local {

struct ReleaseWorkingMemory {
  std::size_t mapped_bytes = 0;  // 0: taken from the heap
  void operator()(float* values) const;
};

using WorkingMemory = std::unique_ptr<float[], ReleaseWorkingMemory>;

// Room for `count` floats, left unfilled. Throws std::bad_alloc when there is no memory.
WorkingMemory unfilled(std::size_t count);

}  // namespace tirnel::local
