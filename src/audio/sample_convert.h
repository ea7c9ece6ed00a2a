#pragma once
// One captured sample of each supported format as a 16-bit signed value, and the
// down-mix of an interleaved buffer to mono.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace tirnel::audio {

using Block = std::vector<std::int16_t>;

inline std::int16_t to_i16(std::int16_t sample) { return sample; }
inline std::int16_t to_i16(std::int32_t sample) { return static_cast<std::int16_t>(sample >> 16); }
inline std::int16_t to_i16(std::uint16_t sample) { return static_cast<std::int16_t>(static_cast<int>(sample) - 32768); }
// -1.0 becomes -32,767: the scale is symmetric. NaN, which no clamp catches, is silence.
inline std::int16_t to_i16(float sample) {
  if (std::isnan(sample)) return 0;
  return static_cast<std::int16_t>(std::clamp(sample, -1.0f, 1.0f) * 32767.0f);
}

// Frames of `channels` samples (the last one possibly shorter), each the truncated mean of
// its converted samples over the full channel count. `bytes` holds samples of type Sample.
template <class Sample>
Block downmix_to_mono(std::span<const std::byte> bytes, std::size_t channels) {
  const std::size_t count = bytes.size() / sizeof(Sample);
  if (channels == 0) return {};
  Block out;
  out.reserve((count + channels - 1) / channels);
  for (std::size_t frame = 0; frame < count; frame += channels) {
    std::int32_t sum = 0;
    for (std::size_t i = frame; i < std::min(frame + channels, count); ++i) {
      Sample sample;
      std::memcpy(&sample, bytes.data() + i * sizeof(Sample), sizeof(Sample));
      sum += to_i16(sample);
    }
    out.push_back(static_cast<std::int16_t>(sum / static_cast<std::int32_t>(channels)));
  }
  return out;
}

}  // namespace tirnel::audio
