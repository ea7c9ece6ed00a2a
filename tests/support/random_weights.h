#pragma once
// Whisper weights of a given shape filled with random values of plausible magnitudes: tests and
// benchmarks run the real loading and networks on them, since real weights cannot be fetched.
// Like the published checkpoints' values, every value is one of half precision's, stored as F32.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "local/whisper_config.h"
#include "runtime/error.h"

namespace tirnel::local {

// Decoder weights that say `words` arbitrary tokens whatever the audio, each near certain, and
// then the end-of-text token `end`: plain random weights tend to loop on one token.
struct FixedSpeech {
  std::size_t words = 6;
  std::uint32_t end = 0;
};

// The half-precision value nearest to `value` (ties to even), as a float; for values within
// half precision's range.
float nearest_half(float value);

inline constexpr std::uint64_t DEFAULT_WEIGHTS_SEED = 0x9e3779b97f4a7c15ull;

// Writes a safetensors file of every tensor `config` needs, with feed-forward width `ffn`. The
// same seed gives the same file.
runtime::Status write_random_whisper_weights(const std::filesystem::path& path, const WhisperConfig& config,
                                             std::size_t ffn, std::uint64_t seed = DEFAULT_WEIGHTS_SEED,
                                             std::optional<FixedSpeech> speech = std::nullopt);

// The config.json of a model of that shape.
std::string whisper_config_json(const WhisperConfig& config);

}  // namespace tirnel::local
