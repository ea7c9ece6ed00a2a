#pragma once
// Freeing a JSON value when memory may be short.

#include "json/node.h"

namespace tirnel::json {

// Frees `value` without allocating. The library's own destruction of an array or object
// allocates a stack of its elements, and memory running short there ends the process (a
// destructor may not throw); this frees the elements first, depth first, on the call stack,
// so that what is left destroys without allocating. For values nested no deeper than the
// readers allow.
void release(Value& value) noexcept;

// Releases a value when it goes out of scope, also while an error unwinds past it.
class Released {
 public:
  explicit Released(Value& value) : value_(value) {}
  Released(const Released&) = delete;
  Released& operator=(const Released&) = delete;
  ~Released() { release(value_); }

 private:
  Value& value_;
};

}  // namespace tirnel::json
