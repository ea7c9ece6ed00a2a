#pragma once
// Where the networks' time goes, by kind of operation: the wall time of the thread that runs
// a pass, each moment counted once, in the innermost operation open on that thread. For the
// benchmarks; while it is off (always, outside them) an operation pays one test of a flag and
// reads no clock. Meant for one pass at a time: passes on several threads add up together.

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <string_view>

namespace tirnel::local {

enum class Operation : std::size_t {
  products,      // matrix products and matrix-vector products, with their bias, scale, GELU or residual
  attention,     // the attention's own products
  softmax,       // the attention's exponentials, a share of attention's time
  layer_norms,
  convolutions,  // gathering a convolution's input windows (its product counts as a product)
  copies,        // keys and values into the caches and the attention's panels, embeddings
  element_wise,  // additions on their own (the positions added to the encoder's input)
  pool_waits,    // the calling thread waiting for the pool's threads to finish their pieces
  count,
};

std::string_view operation_name(Operation operation);

using OperationSeconds = std::array<double, std::size_t(Operation::count)>;

namespace profiling_detail {
extern std::atomic<bool> enabled;
}

inline bool profiling() { return profiling_detail::enabled.load(std::memory_order_relaxed); }

// Starts counting from zero (true) or stops (false).
void set_profiling(bool on);

// What was counted since profiling was switched on or the last call.
OperationSeconds take_operation_seconds();

// Counts the time from its construction to its end as `operation`, less what operations
// opened inside it count.
class OperationScope {
 public:
  explicit OperationScope(Operation operation) {
    if (profiling()) open(operation);
  }
  ~OperationScope() {
    if (open_) close();
  }
  OperationScope(const OperationScope&) = delete;
  OperationScope& operator=(const OperationScope&) = delete;

 private:
  void open(Operation operation);
  void close();

  bool open_ = false;
  Operation operation_{};
  std::chrono::steady_clock::time_point start_;
  double inner_at_start_ = 0;
};

// The softmax runs inside the attention's pieces on every thread, so it cannot be timed as a
// stretch of the calling thread: each piece adds the time it spent on exponentials and its
// whole time, and the attention's wall time is split between the two in that proportion.
class PieceTimer {
 public:
  PieceTimer() : on_(profiling()) {
    if (on_) start_ = std::chrono::steady_clock::now();
  }
  ~PieceTimer();
  PieceTimer(const PieceTimer&) = delete;
  PieceTimer& operator=(const PieceTimer&) = delete;

  // Times one call of `part` as the softmax's.
  template <class Part>
  auto softmax(Part part) {
    if (!on_) return part();
    auto start = std::chrono::steady_clock::now();
    auto result = part();
    softmax_ += std::chrono::steady_clock::now() - start;
    return result;
  }

 private:
  bool on_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::duration softmax_{};
};

}  // namespace tirnel::local
