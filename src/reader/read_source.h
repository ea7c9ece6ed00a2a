#pragma once
// The playback queue of one reading and the sample source of its output stream: 24 kHz
// speech stepped to the device's rate by linear interpolation between neighbours.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string_view>

namespace tirnel::reader {

struct ReadBuffer {
  std::mutex mutex;
  std::deque<float> samples;  // oldest first, each a 16-bit sample / 32768
};

// Appends little-endian 16-bit pairs of `bytes` (an even count) as samples; the caller
// holds the queue's lock.
void grow_buffer(std::deque<float>& queue, std::string_view bytes);

struct ReadSource {
  std::shared_ptr<ReadBuffer> buffer;
  std::uint64_t generation = 0;
  double position = 0.0;  // the way from the first queued sample to the second
  double step = 1.0;      // 24000 / the device's rate
  std::uint16_t channels = 1;
};

// Silence while paused, while a dictation records, once the reading is no longer current
// and while fewer than two samples are queued (nothing is consumed then).
float next_sample(ReadSource& source);

}  // namespace tirnel::reader
