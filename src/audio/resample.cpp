/*
 * Averages windows of input samples into output samples, keeping unfinished input and a fractional
 * position in the caller's state so that blocks join without a seam.
 */
#include "audio/resample.h"

#include <algorithm>
#include <cmath>

namespace tirnel::audio {
namespace {

// The window must not be empty. Its size is made signed so that a negative sum divides correctly.
std::int16_t mean(std::span<const std::int16_t> window) {
  std::int64_t sum = 0;
  for (std::int16_t sample : window) sum += sample;
  return static_cast<std::int16_t>(sum / static_cast<std::int64_t>(window.size()));
}

}  // namespace

ResampleState resample_state(std::uint32_t source_rate, std::uint32_t target_rate) {
  ResampleState state;
  if (source_rate > 0 && target_rate > 0) {
    // 48,000 to 16,000 gives 3; 8,000 to 16,000 gives 1, leaving the samples as they are.
    state.ratio = static_cast<double>(source_rate) / static_cast<double>(std::min(source_rate, target_rate));
  }
  return state;
}

std::vector<std::int16_t> resample_box(ResampleState& state, std::span<const std::int16_t> block) {
  if (state.ratio == 1.0) return {block.begin(), block.end()};
  state.pending.insert(state.pending.end(), block.begin(), block.end());
  const auto n = static_cast<std::int64_t>(state.pending.size());
  const std::span<const std::int16_t> pending(state.pending);
  std::vector<std::int16_t> out;
  for (;;) {
    const double next = state.position + state.ratio;
    const auto end = static_cast<std::int64_t>(std::floor(next));
    const auto start = static_cast<std::int64_t>(std::floor(state.position));
    // A window is at least one sample long: below a ratio of 1 samples repeat.
    const std::int64_t hi = std::max(end, start + 1);
    // The window is not complete yet; its samples wait for the next block.
    if (hi > n) break;
    out.push_back(mean(pending.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(hi - start))));
    state.position = next;
  }
  // Drops whole samples only and keeps the fraction: at a ratio of 2.5, one window moves the
  // position to 2.5, two samples go and 0.5 remains.
  const auto consumed = static_cast<std::int64_t>(std::floor(state.position));
  state.pending.erase(state.pending.begin(), state.pending.begin() + consumed);
  state.position -= static_cast<double>(consumed);
  return out;
}

}  // namespace tirnel::audio
