#include "local/profile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "local/compute.h"
#include "local/kernels.h"

namespace tirnel::local {
namespace {

double seconds_of(const OperationSeconds& seconds, Operation operation) { return seconds[std::size_t(operation)]; }

struct Inputs {
  static constexpr std::size_t ROWS = 256, WIDTH = 64;
  std::vector<float> x = std::vector<float>(ROWS * WIDTH, 0.5f), w = std::vector<float>(WIDTH * WIDTH, 0.25f),
                     y = std::vector<float>(ROWS * WIDTH);
  Tensor weight{{WIDTH, WIDTH}, w.data(), nullptr};

  void multiply() { linear(x.data(), ROWS, weight, nullptr, y.data()); }
  void attend() {
    AttentionShape shape{2, WIDTH / 2, {WIDTH / 2, WIDTH}, {WIDTH / 2, WIDTH}};
    attention(x.data(), ROWS, x.data(), x.data(), ROWS, shape, true, 0, y.data());
  }
};

TEST(Profile, CountsNothingWhileOff) {
  Inputs inputs;
  set_profiling(false);
  take_operation_seconds();
  inputs.multiply();
  inputs.attend();
  for (double seconds : take_operation_seconds()) EXPECT_EQ(seconds, 0.0);
}

TEST(Profile, CountsEachMomentOnceInTheInnermostOperation) {
  set_compute_threads(3);
  Inputs inputs;
  set_profiling(true);
  auto start = std::chrono::steady_clock::now();
  {
    OperationScope outer(Operation::convolutions);
    inputs.multiply();
    inputs.attend();
  }
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  OperationSeconds counted = take_operation_seconds();
  set_profiling(false);
  EXPECT_GT(seconds_of(counted, Operation::products), 0.0);
  EXPECT_GT(seconds_of(counted, Operation::attention), 0.0);
  EXPECT_GT(seconds_of(counted, Operation::softmax), 0.0);
  EXPECT_GT(seconds_of(counted, Operation::copies), 0.0);  // the attention's panels
  // Inner operations are not counted again in the outer one, so all counts add up to no more
  // than the block's wall time, and only the moments between them are missing.
  double total = 0;
  for (double seconds : counted) total += seconds;
  EXPECT_LE(total, wall);
  EXPECT_GT(total, 0.5 * wall);
  // Taking the figures starts the count again.
  for (double seconds : take_operation_seconds()) EXPECT_EQ(seconds, 0.0);
  set_compute_threads(0);
}

}  // namespace
}  // namespace tirnel::local
