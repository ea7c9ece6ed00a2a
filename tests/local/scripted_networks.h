#pragma once
// A speech model for decoding tests: a small tokenizer and networks whose logits a test
// scripts per step, recording every call made on their states.

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "local/mel.h"
#include "local/model_cache.h"
#include "local/speech_networks.h"

namespace tirnel::local::test_models {

// Ids of the small tokenizer: text tokens first, then eot and the special tokens after it.
enum : TokenId {
  HELLO = 0,
  WORLD = 1,
  A = 2,
  B = 3,
  C = 4,
  D = 5,
  EOT = 10,
  SOT = 11,
  EN = 12,
  DE = 13,
  FR = 14,
  TRANSCRIBE = 15,
  NO_TIMESTAMPS = 16,
  NO_CAPTIONS = 17,
  TIMESTAMP = 18,
  NO_SPEECH = 19,
  VOCAB = 20,
};

// A tokenizer.json with the tokens above; `without` names added tokens to leave out.
inline std::string small_tokenizer_json(const std::vector<std::string>& without = {}) {
  const std::pair<const char*, TokenId> added[] = {
      {"<|endoftext|>", EOT}, {"<|startoftranscript|>", SOT}, {"<|en|>", EN},
      {"<|de|>", DE},         {"<|fr|>", FR},                 {"<|transcribe|>", TRANSCRIBE},
      {"<|notimestamps|>", NO_TIMESTAMPS}, {"<|nocaptions|>", NO_CAPTIONS}, {"<|0.00|>", TIMESTAMP}, {"<|nospeech|>", NO_SPEECH}};
  nlohmann::json tokens = nlohmann::json::array();
  for (auto [text, id] : added) {
    if (std::find(without.begin(), without.end(), text) == without.end())
      tokens.push_back({{"id", id}, {"content", text}, {"special", true}});
  }
  const nlohmann::json vocab = {{"hello", HELLO}, {"world", WORLD}, {"a", A}, {"b", B}, {"c", C}, {"d", D}};
  return nlohmann::json{{"added_tokens", tokens}, {"model", {{"type", "BPE"}, {"vocab", vocab}, {"merges", nlohmann::json::array()}}}}
      .dump();
}

struct DecoderCall {
  std::vector<TokenId> tokens;
  bool reset = false;
  bool with_first = false;
};

// Networks whose logits a test scripts. Every state of them calls back into them, so that a test
// sees the calls of all its recognitions in one record.
class ScriptedNetworks final : public SpeechNetworks {
 public:
  // Logits at the last position for the tokens so far; `first` are those at position 0.
  std::function<std::vector<float>(const std::vector<TokenId>&)> last;
  std::vector<float> first = std::vector<float>(VOCAB, 0.0f);

  bool fault = false;  // decode throws, as a network running out of memory does
  // Written by the states through the shared networks, which decoding sees as const.
  mutable int encodes = 0;
  mutable int resets = 0;
  mutable std::vector<DecoderCall> calls;

  std::unique_ptr<SpeechState> new_state() const override;
};

class ScriptedState final : public SpeechState {
 public:
  explicit ScriptedState(const ScriptedNetworks& networks) : networks_(networks) {}

  runtime::Status encode(const MelSpectrogram&) override {
    ++networks_.encodes;
    return {};
  }
  runtime::Result<StepLogits> decode(std::span<const TokenId> tokens, bool reset, bool with_first) override {
    if (networks_.fault) throw std::bad_alloc();
    networks_.calls.push_back({{tokens.begin(), tokens.end()}, reset, with_first});
    return StepLogits{networks_.last(networks_.calls.back().tokens),
                      with_first ? networks_.first : std::vector<float>()};
  }
  void reset() override { ++networks_.resets; }

 private:
  const ScriptedNetworks& networks_;
};

inline std::unique_ptr<SpeechState> ScriptedNetworks::new_state() const {
  return std::make_unique<ScriptedState>(*this);
}

// Logits that favour `id` by `margin` over every other id.
inline std::vector<float> favour(TokenId id, float margin = 20.0f) {
  std::vector<float> logits(VOCAB, 0.0f);
  logits[id] = margin;
  return logits;
}

// A loaded model over `networks` and the small tokenizer, with a text context of `context`.
inline LoadedModel scripted_model(std::unique_ptr<ScriptedNetworks> networks, std::size_t context = 448,
                                  const std::vector<std::string>& without = {}) {
  LoadedModel model;
  model.config.num_mel_bins = 80;
  model.config.vocab_size = VOCAB;
  model.config.max_target_positions = context;
  model.config.suppress_tokens = {C};
  auto tokenizer = Tokenizer::parse(small_tokenizer_json(without));
  model.tokenizer = std::make_shared<const Tokenizer>(std::move(tokenizer.value()));
  model.filterbank = mel_filterbank(80);
  model.networks = std::move(networks);
  return model;
}

}  // namespace tirnel::local::test_models
