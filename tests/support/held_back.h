#pragma once
// A part of a peer's answer that it holds back until the test lets it go, at the latest when
// this goes: declared after whatever waits on it, it goes before them.

#include <functional>
#include <future>
#include <utility>

namespace tirnel::testing {

class HeldBack {
 public:
  ~HeldBack() { let_go(); }
  // What the peer runs before it answers.
  std::function<void()> wait() const {
    return [released = released_] { released.wait(); };
  }
  void let_go() {
    if (!std::exchange(let_go_, true)) release_.set_value();
  }

 private:
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
  bool let_go_ = false;
};

}  // namespace tirnel::testing
