#pragma once
// The speech gate of a streaming session: cuts the audio into 20 ms frames, tells speech
// from silence against an adaptive noise floor, and holds long silences back while keeping
// a short pre-roll and hang-over around speech.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace tirnel::audio {

struct GateState {
  std::vector<std::int16_t> pending;            // the tail that does not fill a frame yet
  std::deque<std::vector<std::int16_t>> held;   // silent frames kept as pre-roll, oldest first
  std::deque<float> levels;                     // the levels of the last frames, oldest first
  std::size_t frame_length = 320;
  std::size_t silent_run = 0;                   // silent frames since the last speech frame
  std::uint64_t held_back = 0;                  // samples discarded, never sent
};

// A gate for audio at `rate` samples per second (frames of rate / 50 samples, at least 1).
GateState gate_state(std::uint32_t rate);

// The samples to send now: always whole frames, possibly none.
std::vector<std::int16_t> gate_silence(GateState& state, std::span<const std::int16_t> block);

// The root mean square of `samples` as a fraction of full scale; 0 for none.
double rms_level(std::span<const std::int16_t> samples);

// The loudness shown while listening: six times the frame level, at most 1.
float block_level(std::span<const std::int16_t> samples);

}  // namespace tirnel::audio
