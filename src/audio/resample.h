#pragma once
// Box-average rate conversion of 16-bit samples, streaming: the place in the input is
// carried from block to block.

#include <cstdint>
#include <span>
#include <vector>

namespace tirnel::audio {

// One stream being resampled; owned by its caller and used by one thread at a time.
struct ResampleState {
  std::vector<std::int16_t> pending;  // input not yet fully consumed
  double ratio = 1.0;                 // input samples per output sample; below 1 repeats samples
  double position = 0.0;              // index into pending where the next output window starts
};

// The state for bringing `source_rate` down to at most `target_rate` (never up).
ResampleState resample_state(std::uint32_t source_rate, std::uint32_t target_rate);

// The output samples whose whole window has now arrived, each the mean of its window
// (truncated toward zero). Cutting the input into blocks does not change the output.
std::vector<std::int16_t> resample_box(ResampleState& state, std::span<const std::int16_t> block);

}  // namespace tirnel::audio
