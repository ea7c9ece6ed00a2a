#pragma once
// Spreading independent pieces of one call's work over the cores this process may use.

#include <cstddef>
#include <functional>

namespace tirnel::mcp {

// Calls `body(i)` once for every i below `count`, on up to as many threads as there are
// usable cores (fewer for little work, or when no more threads can be started); returns
// when all calls have returned. Once a call throws, the indices not yet begun are skipped
// and that exception is thrown here after every thread has stopped.
void for_each_index(std::size_t count, const std::function<void(std::size_t)>& body);

}  // namespace tirnel::mcp
