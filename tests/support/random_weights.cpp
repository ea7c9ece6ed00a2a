#include "support/random_weights.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "local/safetensors.h"
#include "local/whisper_weights.h"

namespace tirnel::local {

namespace {

// Uniform values in [-1, 1).
class Uniform {
 public:
  explicit Uniform(std::uint64_t seed) : state_(seed == 0 ? 1 : seed) {}
  float next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return float(state_ >> 40) * 0x1p-23f - 1.0f;
  }

 private:
  std::uint64_t state_;
};

// A position's embedding this many times its random size outweighs the token, every layer and
// the audio (together about a hundred times), so each position names its own token.
constexpr float POSITION_WEIGHT = 1e4f;
// Token embeddings this many times their random size spread the logits so far apart that the
// largest one is near certain.
constexpr float TOKEN_WEIGHT = 20.0f;
// The prompt (start, language, task, no timestamps): its last position gives the first word.
constexpr std::size_t PROMPT_LENGTH = 4;

// Steers the decoder's two embeddings for `speech`: the position that gives the token after
// the words points straight at the end token's row.
void steer(const TensorSpec& spec, std::span<float> values, float scale, const FixedSpeech& speech,
           std::uint64_t seed) {
  const bool tokens = spec.name == "model.decoder.embed_tokens.weight";
  if (!tokens && spec.name != "model.decoder.embed_positions.weight") return;
  const float weight = tokens ? TOKEN_WEIGHT : POSITION_WEIGHT;
  for (float& value : values) value *= weight;
  const std::size_t d = spec.shape[1];
  const std::size_t row = tokens ? speech.end : PROMPT_LENGTH - 1 + speech.words;
  Uniform end_direction(seed ^ 0x5deece66dull);
  for (float& value : values.subspan(row * d, d)) value = weight * scale * end_direction.next();
}

}  // namespace

float nearest_half(float value) {
  constexpr float SMALLEST_NORMAL = 0x1p-14f;
  if (std::fabs(value) < SMALLEST_NORMAL) return std::nearbyint(value * 0x1p24f) * 0x1p-24f;
  // 13 of a float's 23 mantissa bits are not a half's: rounded away, with a carry into the
  // exponent where the mantissa overflows.
  std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  bits = (bits + 0xfffu + ((bits >> 13) & 1u)) & ~0x1fffu;
  return std::bit_cast<float>(bits);
}

runtime::Status write_random_whisper_weights(const std::filesystem::path& path, const WhisperConfig& config,
                                             std::size_t ffn, std::uint64_t seed, std::optional<FixedSpeech> speech) {
  const std::vector<TensorSpec> specs = whisper_tensor_specs(config, ffn);
  Uniform uniform(seed);
  return write_safetensors(path, specs, [&](std::size_t index, std::span<float> values) {
    const TensorSpec& spec = specs[index];
    std::size_t fan_in = 1;
    for (std::size_t i = 1; i < spec.shape.size(); ++i) fan_in *= spec.shape[i];
    // Uniform values keep each layer's output near unit size; norm scales stay at 1.
    const float scale = spec.shape.size() == 1 ? 0.1f : std::sqrt(3.0f / float(fan_in));
    const bool norm_scale = spec.name.ends_with("layer_norm.weight");
    for (float& value : values) value = norm_scale ? 1.0f : scale * uniform.next();
    if (speech) steer(spec, values, scale, *speech, seed);
    for (float& value : values) value = nearest_half(value);
  });
}

std::string whisper_config_json(const WhisperConfig& config) {
  return nlohmann::ordered_json{{"num_mel_bins", config.num_mel_bins},
                                {"max_source_positions", config.max_source_positions},
                                {"d_model", config.d_model},
                                {"encoder_attention_heads", config.encoder_attention_heads},
                                {"encoder_layers", config.encoder_layers},
                                {"vocab_size", config.vocab_size},
                                {"max_target_positions", config.max_target_positions},
                                {"decoder_attention_heads", config.decoder_attention_heads},
                                {"decoder_layers", config.decoder_layers},
                                {"suppress_tokens", config.suppress_tokens}}
      .dump(2);
}

}  // namespace tirnel::local
