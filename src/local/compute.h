#pragma once
// The processor threads that the networks use: a small pool of our own for everything, matrix
// products included (OpenBLAS multiplies one tile of a product on each of its threads).

#include <cstddef>
#include <functional>

namespace tirnel::local {

// 0 means one thread per processor. Affects every later network call in the process.
void set_compute_threads(unsigned threads);
unsigned compute_threads();

// Calls body(begin, end) on disjoint pieces covering [0, count), on the pool's threads and the
// caller's, and returns when all are done. Pieces hold at least `grain` items, so small loops
// stay on the caller's thread. A call from inside a body runs inline.
void parallel_for(std::size_t count, std::size_t grain, const std::function<void(std::size_t, std::size_t)>& body);

}  // namespace tirnel::local
