#pragma once
// Named threads with a chosen stack size.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "runtime/error.h"

namespace tirnel::runtime {

struct ThreadOptions {
  std::string name;            // "tirnel-" and the job; empty for an unnamed thread
  std::size_t stack_size = 0;  // bytes; 0 for the system's default
};

// A running thread. Dropping the handle without join() lets the thread run on.
class Thread {
 public:
  Thread();
  Thread(Thread&&) noexcept;
  Thread& operator=(Thread&&) noexcept;
  ~Thread();

  bool joinable() const;
  void join();
  void detach();

 private:
  friend Result<Thread, Error> spawn_thread(ThreadOptions, std::function<void()>);
  struct Handle;
  std::unique_ptr<Handle> handle_;
};

// Starts `body` on a new thread, or says why the system refused one. An exception that
// escapes `body` is logged and ends the thread.
Result<Thread, Error> spawn_thread(ThreadOptions options, std::function<void()> body);

// The name the calling thread was started with; empty for threads not started by spawn_thread.
const std::string& current_thread_name();

}  // namespace tirnel::runtime
