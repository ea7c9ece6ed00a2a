#include "local/compute.h"

#include <cblas.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "local/profile.h"
#include "runtime/processors.h"
#include "runtime/thread.h"

namespace tirnel::local {

namespace {

thread_local bool inside_pool_work = false;

// How long an idle thread keeps looking for work before it sleeps: a decoder step hands work
// to the pool dozens of times, each a few microseconds apart, and a wake-up from sleep costs
// more than the work. It looks with the processor's pause hint rather than by yielding: a
// yield is a system call, and the work it would notice is then late by one.
constexpr auto SPIN = std::chrono::microseconds(200);
constexpr unsigned LOOKS_PER_CLOCK_READ = 64;
constexpr std::size_t PIECES_PER_THREAD = 4;

template <class Done>
void spin_until(Done done) {
  auto deadline = std::chrono::steady_clock::now() + SPIN;
  for (unsigned i = 1; !done(); ++i) {
    if (i % LOOKS_PER_CLOCK_READ == 0 && std::chrono::steady_clock::now() > deadline) return;
    __builtin_ia32_pause();
  }
}

// Guards the current job for the moment it takes to hand it over: when a job arrives every
// worker comes for it at once, and a mutex would put most of them to sleep in the kernel.
class SpinLock {
 public:
  void lock() {
    while (locked_.test_and_set(std::memory_order_acquire)) __builtin_ia32_pause();
  }
  void unlock() { locked_.clear(std::memory_order_release); }

 private:
  std::atomic_flag locked_;
};

// One call's pieces. A call ends when all its pieces are done, not when every worker has looked
// at it, so a worker the system holds back does not hold up the call; when it comes to look
// late it finds no piece left. The job lives as long as any worker still holds it.
struct Job {
  const std::function<void(std::size_t)>* piece = nullptr;
  std::size_t pieces = 0;
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> done{0};
};

void work_on(Job& job) {
  inside_pool_work = true;
  for (std::size_t index = job.next.fetch_add(1); index < job.pieces; index = job.next.fetch_add(1)) {
    (*job.piece)(index);
    job.done.fetch_add(1, std::memory_order_release);
  }
  inside_pool_work = false;
}

class Pool {
 public:
  explicit Pool(unsigned threads) : threads_(threads) {
    for (unsigned i = 1; i < threads; ++i) {
      auto thread = runtime::spawn_thread({"tirnel-compute", 0}, [this] { work(); });
      if (thread) workers_.push_back(std::move(thread.value()));
    }
  }

  ~Pool() {
    {
      std::lock_guard lock(mutex_);
      stopping_.store(true);
    }
    wake_.notify_all();
    for (auto& worker : workers_) worker.join();
  }

  unsigned threads() const { return threads_; }

  void run(std::size_t pieces, const std::function<void(std::size_t)>& piece) {
    std::lock_guard submit(submit_mutex_);
    auto job = std::make_shared<Job>();
    job->piece = &piece;
    job->pieces = pieces;
    {
      std::lock_guard lock(job_lock_);
      job_ = job;
    }
    {
      // Under the sleepers' lock, so that a worker about to sleep cannot miss the new generation.
      std::lock_guard lock(mutex_);
      generation_.fetch_add(1, std::memory_order_release);
    }
    wake_.notify_all();
    work_on(*job);
    auto finished = [&] { return job->done.load(std::memory_order_acquire) == pieces; };
    OperationScope waiting(Operation::pool_waits);
    while (!finished()) {
      spin_until(finished);
      if (!finished()) std::this_thread::yield();
    }
  }

 private:
  void work() {
    std::size_t seen = 0;
    while (true) {
      auto ready = [&] { return stopping_.load() || generation_.load(std::memory_order_acquire) != seen; };
      spin_until(ready);
      if (!ready()) {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, ready);
      }
      if (stopping_.load()) return;
      // The job is stored before its generation, so the one taken is at least as new as `seen`.
      seen = generation_.load(std::memory_order_acquire);
      std::shared_ptr<Job> job;
      {
        std::lock_guard lock(job_lock_);
        job = job_;
      }
      work_on(*job);
    }
  }

  unsigned threads_;
  std::vector<runtime::Thread> workers_;
  std::mutex submit_mutex_;
  std::mutex mutex_;
  std::condition_variable wake_;
  SpinLock job_lock_;
  std::shared_ptr<Job> job_;
  std::atomic<std::size_t> generation_{0};
  std::atomic<bool> stopping_{false};
};

std::mutex pool_mutex;
std::shared_ptr<Pool> current_pool;

// OpenBLAS is called on the pool's threads, one tile of a product each, and so runs on one
// thread of its own: its threads would wait for work in a loop of their own beside ours and
// take processors from whichever pool has work.
std::shared_ptr<Pool> make_pool(unsigned threads) {
  openblas_set_num_threads(1);
  return std::make_shared<Pool>(threads);
}

std::shared_ptr<Pool> pool() {
  std::lock_guard lock(pool_mutex);
  if (!current_pool) current_pool = make_pool(runtime::usable_processors());
  return current_pool;
}

}  // namespace

void set_compute_threads(unsigned threads) {
  if (threads == 0) threads = runtime::usable_processors();
  std::lock_guard lock(pool_mutex);
  if (!current_pool || current_pool->threads() != threads) current_pool = make_pool(threads);
}

unsigned compute_threads() { return pool()->threads(); }

void parallel_for(std::size_t count, std::size_t grain, const std::function<void(std::size_t, std::size_t)>& body) {
  if (count == 0) return;
  auto workers = pool();
  // A few pieces per thread, so that a thread the system holds back delays only a small piece.
  std::size_t pieces = std::min<std::size_t>(PIECES_PER_THREAD * workers->threads(),
                                             (count + grain - 1) / std::max<std::size_t>(grain, 1));
  if (pieces <= 1 || workers->threads() == 1 || inside_pool_work) {
    body(0, count);
    return;
  }
  std::size_t step = (count + pieces - 1) / pieces;
  workers->run(pieces, [&](std::size_t index) {
    std::size_t begin = index * step;
    if (begin < count) body(begin, std::min(count, begin + step));
  });
}

}  // namespace tirnel::local
