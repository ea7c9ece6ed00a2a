#include "local/whisper_config.h"

#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace tirnel::local {

runtime::Result<WhisperConfig> parse_whisper_config(std::string_view text) {
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& error) {
    return runtime::fail(fmt::format("config.json is not valid JSON: {}", error.what()));
  }
  if (!document.is_object()) return runtime::fail(std::string("config.json is not a JSON object."));

  WhisperConfig config;
  const std::pair<const char*, std::uint64_t*> sizes[] = {
      {"num_mel_bins", &config.num_mel_bins},
      {"max_source_positions", &config.max_source_positions},
      {"d_model", &config.d_model},
      {"encoder_attention_heads", &config.encoder_attention_heads},
      {"encoder_layers", &config.encoder_layers},
      {"vocab_size", &config.vocab_size},
      {"max_target_positions", &config.max_target_positions},
      {"decoder_attention_heads", &config.decoder_attention_heads},
      {"decoder_layers", &config.decoder_layers},
  };
  for (auto [key, field] : sizes) {
    auto value = document.find(key);
    if (value == document.end()) return runtime::fail(fmt::format("config.json has no \"{}\".", key));
    if (!value->is_number_unsigned())
      return runtime::fail(fmt::format("config.json's \"{}\" is not a non-negative whole number.", key));
    *field = value->get<std::uint64_t>();
  }

  auto suppress = document.find("suppress_tokens");
  if (suppress != document.end()) {
    if (!suppress->is_array()) return runtime::fail(std::string("config.json's \"suppress_tokens\" is not a list."));
    for (const nlohmann::json& id : *suppress) {
      if (!id.is_number_unsigned() || id.get<std::uint64_t>() > UINT32_MAX)
        return runtime::fail(std::string("config.json's \"suppress_tokens\" holds something other than a token id."));
      config.suppress_tokens.push_back(id.get<std::uint32_t>());
    }
  }
  return config;
}

}  // namespace tirnel::local
