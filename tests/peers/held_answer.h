#pragma once
// An answer of a local peer held back until the test lets it go, at the latest when the holder
// goes: a peer's thread never waits past the case.

#include <future>
#include <utility>

#include "peers/cloud_service.h"

namespace tirnel::peers {

class HeldAnswer {
 public:
  ServiceAnswer answer(ServiceAnswer held) {
    held.hold = [released = released_] { released.wait(); };
    return held;
  }
  void let_go() {
    if (!std::exchange(done_, true)) release_.set_value();
  }
  ~HeldAnswer() { let_go(); }

 private:
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
  bool done_ = false;
};

}  // namespace tirnel::peers
