#include "local/profile.h"

#include <mutex>

namespace tirnel::local {

namespace profiling_detail {
std::atomic<bool> enabled{false};
}

namespace {

std::mutex totals_mutex;
OperationSeconds totals{};
// Of the attention's pieces, on all threads: seconds in exponentials and seconds in all.
double piece_softmax_seconds = 0;
double piece_seconds = 0;

// Seconds the operations opened on this thread have counted, nested ones included.
thread_local double counted_on_thread = 0;

double seconds(std::chrono::steady_clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

}  // namespace

std::string_view operation_name(Operation operation) {
  switch (operation) {
    case Operation::products: return "matrix products";
    case Operation::attention: return "attention";
    case Operation::softmax: return "softmax";
    case Operation::layer_norms: return "layer norms";
    case Operation::convolutions: return "convolution windows";
    case Operation::copies: return "copies";
    case Operation::element_wise: return "element-wise";
    case Operation::pool_waits: return "waits in the pool";
    case Operation::count: break;
  }
  return "?";
}

void set_profiling(bool on) {
  if (on) take_operation_seconds();
  profiling_detail::enabled.store(on);
}

OperationSeconds take_operation_seconds() {
  std::lock_guard lock(totals_mutex);
  OperationSeconds taken = totals;
  if (piece_seconds > 0) {
    double share = piece_softmax_seconds / piece_seconds;
    double attention = taken[std::size_t(Operation::attention)];
    taken[std::size_t(Operation::softmax)] += attention * share;
    taken[std::size_t(Operation::attention)] = attention * (1 - share);
  }
  totals = {};
  piece_softmax_seconds = piece_seconds = 0;
  return taken;
}

void OperationScope::open(Operation operation) {
  open_ = true;
  operation_ = operation;
  inner_at_start_ = counted_on_thread;
  start_ = std::chrono::steady_clock::now();
}

void OperationScope::close() {
  double elapsed = seconds(std::chrono::steady_clock::now() - start_);
  double inner = counted_on_thread - inner_at_start_;
  counted_on_thread = inner_at_start_ + elapsed;
  std::lock_guard lock(totals_mutex);
  totals[std::size_t(operation_)] += elapsed - inner;
}

PieceTimer::~PieceTimer() {
  if (!on_) return;
  double whole = seconds(std::chrono::steady_clock::now() - start_);
  std::lock_guard lock(totals_mutex);
  piece_softmax_seconds += seconds(softmax_);
  piece_seconds += whole;
}

}  // namespace tirnel::local
