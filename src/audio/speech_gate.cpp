/*
 * Measures loudness and drops long silences from a stream of samples. `gate_silence` cuts the
 * input into 20 ms frames and judges each against fixed thresholds and the quietest recent frame.
 * Short pauses pass whole: 20 silent frames are sent at once and up to 15 more are held until
 * speech returns, so a pause of 50 frames loses 15.
 */
#include "audio/speech_gate.h"

#include <algorithm>
#include <cmath>

namespace tirnel::audio {
namespace {

constexpr std::size_t level_window = 75;  // 1.5 s of frames
constexpr std::size_t hang_over = 20;     // silent frames still sent after speech
constexpr std::size_t pre_roll = 15;      // silent frames kept to go before speech
constexpr float loud = 0.01f;
constexpr float audible = 0.0015f;

// Needs at least one level. With a floor of 0.001, a level of 0.0025 is speech; a steady hum at
// 0.005 stops being so once it fills the window and becomes the floor.
bool is_speech(double level, const std::deque<float>& levels) {
  const float floor = *std::min_element(levels.begin(), levels.end());
  return level > loud || (level > audible && static_cast<float>(level) > 2.0f * floor);
}

}  // namespace

GateState gate_state(std::uint32_t rate) {
  GateState state;
  // 320 samples at 16,000 Hz; at least 1, because `gate_silence` divides by it.
  state.frame_length = std::max<std::size_t>(rate / 50, 1);
  return state;
}

double rms_level(std::span<const std::int16_t> samples) {
  if (samples.empty()) return 0.0;
  double sum = 0.0;
  for (std::int16_t sample : samples) sum += static_cast<double>(sample) * sample;
  return std::sqrt(sum / static_cast<double>(samples.size())) / 32767.0;
}

float block_level(std::span<const std::int16_t> samples) {
  // A level of 0.1 shows as 0.6, and from about 0.167 the meter is full.
  return static_cast<float>(std::min(rms_level(samples) * 6.0, 1.0));
}

std::vector<std::int16_t> gate_silence(GateState& state, std::span<const std::int16_t> block) {
  state.pending.insert(state.pending.end(), block.begin(), block.end());
  const std::size_t whole = state.pending.size() / state.frame_length * state.frame_length;
  std::vector<std::int16_t> out;
  for (std::size_t at = 0; at < whole; at += state.frame_length) {
    const std::span<const std::int16_t> frame(state.pending.data() + at, state.frame_length);
    const double level = rms_level(frame);
    if (state.levels.size() == level_window) state.levels.pop_front();
    state.levels.push_back(static_cast<float>(level));

    if (is_speech(level, state.levels)) {
      // Held frames go out first, keeping the samples in order and the soft start of a word.
      for (const auto& earlier : state.held) out.insert(out.end(), earlier.begin(), earlier.end());
      state.held.clear();
      state.silent_run = 0;
      out.insert(out.end(), frame.begin(), frame.end());
      continue;
    }
    ++state.silent_run;
    if (state.silent_run <= hang_over) {
      out.insert(out.end(), frame.begin(), frame.end());
      continue;
    }
    state.held.emplace_back(frame.begin(), frame.end());
    if (state.held.size() > pre_roll) {
      // Counts only samples dropped for good, not those still held.
      state.held_back += state.held.front().size();
      state.held.pop_front();
    }
  }
  state.pending.erase(state.pending.begin(), state.pending.begin() + static_cast<std::ptrdiff_t>(whole));
  return out;
}

}  // namespace tirnel::audio
