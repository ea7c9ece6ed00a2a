#pragma once
// Recorded sound brought to what the notes service takes: interleaved float samples mixed
// down to mono, then reduced to 16 kHz by averaging each output slot's input ("box" average).

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace tirnel::upload {

// 16-bit signed mono samples at 16 kHz.
using Block = std::vector<std::int16_t>;

inline constexpr double output_rate = 16000.0;

// Slots are placed from the count of samples made so far, not by adding up the step, so
// that how the input is cut into pieces never moves a slot's edge.
struct BoxResampler {
  std::vector<float> pending;  // mono input not yet consumed; carries over between calls
  double step = 1.0;           // input samples per output sample; above 0
  std::uint64_t produced = 0;  // output samples so far
  std::uint64_t consumed = 0;  // input samples already dropped from the front of pending
};

// The resampler for a source of `source_rate` samples per second (above 0).
BoxResampler box_resampler(std::uint32_t source_rate);

// One sample per frame of `channels` interleaved samples: their mean. No channels, no frames.
std::vector<float> mix_to_mono(std::span<const float> interleaved, std::size_t channels);

// Appends to `block` every 16 kHz sample whose slot `mono` completes, until `block` holds
// `most` samples; the input of the slots left over stays pending for the next call (with no
// new input, a call only takes those). Below 16 kHz the nearest earlier input sample repeats,
// so a short input can make many output samples.
void resample_to_16k(BoxResampler& resampler, std::span<const float> mono, Block& block,
                     std::size_t most = std::numeric_limits<std::size_t>::max());

}  // namespace tirnel::upload
