/*
 * Measures loudness in 20 ms frames, and from that decides where a chunk ends and which parts of a
 * channel are kept. The cut treats a frame as speech when any channel is loud, against a fixed
 * level. The spans take one channel alone, with a threshold drawn from its own quiet level. Their
 * map must be kept with the compacted audio, since it is what turns a position there back into a
 * channel time. No state is held between calls.
 */
#include "notes_chunks/notes_chunks.h"

#include <algorithm>
#include <cmath>

namespace tirnel::notes_chunks {
namespace {

constexpr std::size_t no_cut_through = 720'000;  // 45 s: a chunk is never shorter
constexpr std::size_t earliest_frame = no_cut_through / frame_samples;
constexpr double speech_level = 300.0;
constexpr std::size_t pause_frames = 15;
constexpr std::size_t cut_into_pause = 7;
constexpr double floor_factor = 3.0;
constexpr double least_threshold = 150.0;
constexpr std::size_t context_windows = 15;
constexpr std::size_t merge_gap_windows = 25;
constexpr std::size_t least_speech = 8'000;  // 500 ms over all spans
constexpr std::size_t squeezed_gap = 4'000;   // 250 ms of silence

// `count` must not be zero, since the sum is divided by it.
double rms(const std::int16_t* samples, std::size_t count) {
  double sum = 0.0;
  for (std::size_t i = 0; i < count; ++i) sum += static_cast<double>(samples[i]) * samples[i];
  return std::sqrt(sum / static_cast<double>(count));
}

bool frame_is_speech(const std::vector<Samples>& channels, std::size_t frame) {
  const std::size_t begin = frame * frame_samples;
  for (const Samples& channel : channels) {
    // Channels may differ in length: one that has ended counts as silent, and the subtraction
    // below can't wrap.
    if (begin >= channel.size()) continue;
    const std::size_t count = std::min(frame_samples, channel.size() - begin);
    if (rms(channel.data() + begin, count) > speech_level) return true;
  }
  return false;
}

}  // namespace

std::vector<float> window_rms(const Samples& samples, std::size_t window) {
  std::vector<float> levels;
  levels.reserve((samples.size() + window - 1) / window);
  for (std::size_t begin = 0; begin < samples.size(); begin += window) {
    levels.push_back(static_cast<float>(rms(samples.data() + begin, std::min(window, samples.size() - begin))));
  }
  return levels;
}

std::vector<std::uint8_t> speech_mask(const std::vector<Samples>& channels, std::size_t first, std::size_t end) {
  std::vector<std::uint8_t> mask;
  for (std::size_t frame = first; frame < end; ++frame) mask.push_back(frame_is_speech(channels, frame) ? 1 : 0);
  return mask;
}

std::size_t find_cut(const std::vector<Samples>& channels, std::size_t length) {
  if (length <= no_cut_through) return length;
  const std::size_t frames = length / frame_samples;
  const std::vector<std::uint8_t> mask = speech_mask(channels, 0, frames);
  std::size_t silent_run = 0;
  // Walks back from the end, so the first run of 15 silent frames met is the latest pause. With
  // 3000 frames and silence from 2900 on, k stops at 2985 and the cut is 2992 * 320 = 957,440
  // samples, inside the pause.
  for (std::size_t k = frames; k-- > earliest_frame;) {
    if (mask[k] != 0) {
      silent_run = 0;
    } else if (silent_run >= pause_frames - 1) {
      return (k + cut_into_pause) * frame_samples;
    } else {
      ++silent_run;
    }
  }
  return length;
}

std::optional<SpeechSpans> speech_spans(const Samples& samples) {
  const std::vector<float> levels = window_rms(samples, frame_samples);
  const std::size_t n = levels.size();
  double threshold = least_threshold;
  if (n > 0) {
    std::vector<float> sorted = levels;
    // The level a fifth of the way up stands for the background: 80 gives a threshold of 240, 40
    // gives the least, 150. It works on a copy because the loop below needs the levels in time
    // order.
    std::nth_element(sorted.begin(), sorted.begin() + n / 5, sorted.end());
    threshold = std::max(floor_factor * sorted[n / 5], least_threshold);
  }

  struct Windows {
    std::size_t start, end;
  };
  std::vector<Windows> spans;
  for (std::size_t i = 0; i < n; ++i) {
    if (levels[i] <= threshold) continue;
    const std::size_t s = i >= context_windows ? i - context_windows : 0;
    const std::size_t e = std::min(i + context_windows + 1, n);
    // Loud windows 100 and 156 merge, as 141 <= 116 + 25; 100 and 157 stay apart.
    if (!spans.empty() && s <= spans.back().end + merge_gap_windows) {
      spans.back().end = std::max(spans.back().end, e);
    } else {
      spans.push_back({s, e});
    }
  }

  std::size_t total = 0;
  // From here the spans count samples, no longer windows; the last window may be partial, hence
  // the clamp.
  for (Windows& span : spans) {
    span.start *= frame_samples;
    span.end = std::min(span.end * frame_samples, samples.size());
    total += span.end - span.start;
  }
  if (total < least_speech) return std::nullopt;

  SpeechSpans speech;
  speech.compacted.reserve(total + squeezed_gap * spans.size());
  for (const Windows& span : spans) {
    if (!speech.map.empty()) speech.compacted.insert(speech.compacted.end(), squeezed_gap, 0);
    speech.map.push_back({speech.compacted.size(), span.start, span.end - span.start});
    speech.compacted.insert(speech.compacted.end(), samples.begin() + static_cast<std::ptrdiff_t>(span.start),
                            samples.begin() + static_cast<std::ptrdiff_t>(span.end));
  }
  return speech;
}

std::size_t source_position(const std::vector<Span>& map, std::size_t position) {
  // Finds the last span starting at or before `position`; an empty map gives 0, and a position
  // past the end gives the last span's end.
  auto after = std::upper_bound(map.begin(), map.end(), position,
                                [](std::size_t at, const Span& span) { return at < span.out_offset; });
  if (after == map.begin()) return 0;
  const Span& span = *std::prev(after);
  return span.src_start + std::min(span.length, position - span.out_offset);
}

}  // namespace tirnel::notes_chunks
