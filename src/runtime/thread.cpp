#include "runtime/thread.h"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <utility>

#include <fmt/format.h>

#include "runtime/log.h"

namespace tirnel::runtime {
namespace {

thread_local std::string thread_name;

struct Start {
  std::string name;
  std::function<void()> body;
};

std::string thread_label() { return thread_name.empty() ? "(unnamed)" : thread_name; }

void* run_thread(void* argument) {
  std::unique_ptr<Start> start(static_cast<Start*>(argument));
  thread_name = start->name;
  if (!thread_name.empty()) {
    // The kernel keeps at most 15 bytes of a thread's name.
    pthread_setname_np(pthread_self(), thread_name.substr(0, 15).c_str());
  }
  // An error that escapes a body ends its thread, not the process.
  try {
    start->body();
  } catch (const std::exception& error) {
    log(fmt::format("thread {} ended on an error: {}", thread_label(), error.what()));
  } catch (...) {
    log(fmt::format("thread {} ended on an unknown error", thread_label()));
  }
  return nullptr;
}

}  // namespace

struct Thread::Handle {
  pthread_t id;
  bool joinable = true;
};

Thread::Thread() = default;
Thread::Thread(Thread&&) noexcept = default;
Thread& Thread::operator=(Thread&& other) noexcept {
  detach();
  handle_ = std::move(other.handle_);
  return *this;
}
Thread::~Thread() { detach(); }

bool Thread::joinable() const { return handle_ && handle_->joinable; }

void Thread::join() {
  if (!joinable()) return;
  pthread_join(handle_->id, nullptr);
  handle_->joinable = false;
}

void Thread::detach() {
  if (!joinable()) return;
  pthread_detach(handle_->id);
  handle_->joinable = false;
}

Result<Thread, Error> spawn_thread(ThreadOptions options, std::function<void()> body) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  if (options.stack_size != 0) {
    int code = pthread_attr_setstacksize(&attributes, options.stack_size);
    if (code != 0) {
      pthread_attr_destroy(&attributes);
      return fail(Error("invalid stack size", Error(std::strerror(code))));
    }
  }
  auto start = std::make_unique<Start>(Start{std::move(options.name), std::move(body)});
  Thread thread;
  thread.handle_ = std::make_unique<Thread::Handle>();
  int code = pthread_create(&thread.handle_->id, &attributes, run_thread, start.get());
  pthread_attr_destroy(&attributes);
  if (code != 0) return fail(Error("thread creation failed", Error(std::strerror(code))));
  start.release();  // now owned by the new thread
  return thread;
}

const std::string& current_thread_name() { return thread_name; }

}  // namespace tirnel::runtime
