#include "support/random_weights.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "local/safetensors.h"
#include "local/whisper_weights.h"

namespace tirnel::local {

runtime::Status write_random_whisper_weights(const std::filesystem::path& path, const WhisperConfig& config,
                                             std::size_t ffn, std::uint64_t seed) {
  const std::vector<TensorSpec> specs = whisper_tensor_specs(config, ffn);
  std::uint64_t state = seed == 0 ? 1 : seed;
  return write_safetensors(path, specs, [&](std::size_t index, std::span<float> values) {
    const TensorSpec& spec = specs[index];
    std::size_t fan_in = 1;
    for (std::size_t i = 1; i < spec.shape.size(); ++i) fan_in *= spec.shape[i];
    // Uniform values keep each layer's output near unit size; norm scales stay at 1.
    const float scale = spec.shape.size() == 1 ? 0.1f : std::sqrt(3.0f / float(fan_in));
    const bool norm_scale = spec.name.ends_with("layer_norm.weight");
    for (float& value : values) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      value = norm_scale ? 1.0f : scale * (float(state >> 40) * 0x1p-23f - 1.0f);
    }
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
