#pragma once
// Opening an audio or video recording, measuring it, and decoding its sound into 16 kHz
// mono blocks of about one second, one block at a time so that a long recording is never
// held whole in memory.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>

#include "runtime/error.h"
#include "upload/box_resampler.h"
#include "upload/byte_source.h"

namespace tirnel::upload {

// Every block but a recording's last holds at least this many samples (one second).
inline constexpr std::size_t block_samples = 16000;

// The longest recording taken, in seconds (three hours).
inline constexpr double longest_recording_seconds = 10800.0;

// One opened recording, used by one thread at a time.
class RecordingDecoder {
 public:
  struct State;
  explicit RecordingDecoder(std::unique_ptr<State> state);
  RecordingDecoder(RecordingDecoder&&) noexcept;
  RecordingDecoder& operator=(RecordingDecoder&&) noexcept;
  ~RecordingDecoder();

  // The container's length in seconds, present only where it can be trusted without decoding.
  std::optional<double> duration() const;

 private:
  friend runtime::Result<std::optional<Block>> decode_samples(RecordingDecoder& decoder);
  std::unique_ptr<State> state_;
};

// What decides the track: the first audio track with a known codec and a sample rate above 0
// (a rate of 0 would never move the resampler on).
struct TrackFacts {
  bool audio = false;
  bool codec_known = false;
  int sample_rate = 0;
};
std::optional<std::size_t> choose_track(std::span<const TrackFacts> tracks);

// Opens `path` and prepares its sound track, or gives the sentence why not. The extension
// of `name` hints at the format and decides whether the stated length is trusted.
runtime::Result<RecordingDecoder> open_recording(const std::filesystem::path& path);
runtime::Result<RecordingDecoder> open_recording(std::unique_ptr<ByteSource> source, const std::filesystem::path& name);

// The next block; nullopt at the end of the recording; a sentence when the rest can't be read
// (blocks already handed over stay valid).
runtime::Result<std::optional<Block>> decode_samples(RecordingDecoder& decoder);

// The length in seconds found by decoding `path` whole; decoding stops once the length is
// past the longest recording taken, which is then what it gives.
runtime::Result<double> decode_recording(const std::filesystem::path& path);

// The length in seconds: the trusted stated length, or else by decoding the whole file.
runtime::Result<double> open_and_decode(const std::filesystem::path& path);

// Nothing, or why a recording of `seconds` is not taken: under a second or over three hours.
runtime::Result<void> check_recording_length(double seconds);

}  // namespace tirnel::upload
