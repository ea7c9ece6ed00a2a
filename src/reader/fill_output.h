#pragma once
// The data callbacks of the read-aloud output: one read-aloud sample per output frame,
// written into every channel of the frame.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tirnel::reader {

inline float output_sample(float sample, float*) { return sample; }
inline std::int16_t output_sample(float sample, std::int16_t*) {
  if (std::isnan(sample)) return 0;  // no clamp catches it, and no conversion to 16 bits takes it
  return static_cast<std::int16_t>(std::clamp(sample * 32767.0f, -32768.0f, 32767.0f));
}

// `next` gives the next read-aloud sample (-1 to 1). A stream without channels has no
// frames: nothing is written and no sample is taken.
template <class Sample, class NextSample>
void fill_output(std::span<Sample> buffer, std::size_t channels, NextSample&& next) {
  if (channels == 0) return;
  for (std::size_t frame = 0; frame < buffer.size(); frame += channels) {
    const Sample value = output_sample(next(), static_cast<Sample*>(nullptr));
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(frame),
              buffer.begin() + static_cast<std::ptrdiff_t>(std::min(frame + channels, buffer.size())), value);
  }
}

}  // namespace tirnel::reader
