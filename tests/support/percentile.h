#pragma once
// Percentiles of measured times, for the benchmarks' figures.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace tirnel::testing {

// Nearest rank: the smallest value that at least p % of the values do not exceed.
inline double percentile(std::vector<double> values, int p) {
  std::sort(values.begin(), values.end());
  const std::size_t rank = (values.size() * p + 99) / 100;
  return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

}  // namespace tirnel::testing
