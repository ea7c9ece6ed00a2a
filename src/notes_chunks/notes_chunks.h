#pragma once
// Shaping meeting audio into upload chunks: where a chunk ends (at the latest pause of its
// last 15 seconds) and which stretches of a channel hold speech, squeezed together with a
// map back to the channel's own times. Pure functions over 16 kHz samples.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tirnel::notes_chunks {

using Samples = std::vector<std::int16_t>;

inline constexpr std::size_t frame_samples = 320;  // 20 ms

// `length` samples from `src_start` of the channel sit at `out_offset` of the compacted audio.
struct Span {
  std::size_t out_offset = 0;
  std::size_t src_start = 0;
  std::size_t length = 0;
  bool operator==(const Span&) const = default;
};

struct SpeechSpans {
  Samples compacted;
  std::vector<Span> map;  // ascending
};

// The RMS of each consecutive window; the last may be shorter and is measured over its own samples.
std::vector<float> window_rms(const Samples& samples, std::size_t window);

// One byte per frame of [first, end): 1 when any channel is louder than speech level there.
std::vector<std::uint8_t> speech_mask(const std::vector<Samples>& channels, std::size_t first, std::size_t end);

// How many samples of every channel form the chunk, `length` being channel 0's.
std::size_t find_cut(const std::vector<Samples>& channels, std::size_t length);

// The speech of one channel with its context, longer pauses squeezed to 250 ms; none when
// there is too little speech to be worth uploading.
std::optional<SpeechSpans> speech_spans(const Samples& samples);

// The channel position of `position` in the compacted audio: a time in a squeezed gap
// falls on the end of the span before it.
std::size_t source_position(const std::vector<Span>& map, std::size_t position);

}  // namespace tirnel::notes_chunks
