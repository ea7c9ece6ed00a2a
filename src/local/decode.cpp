#include "local/decode.h"

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "local/decode_rules.h"
#include "local/kernels.h"
#include "local/languages.h"
#include "local/mel.h"
#include "text/text.h"

namespace tirnel::local {

namespace {

constexpr float SILENCE = 0.0001f;
constexpr double TOKENS_PER_SECOND = 12;
constexpr std::size_t BUDGET_ADDITION = 16;
constexpr float NO_SPEECH_THRESHOLD = 0.6f;
constexpr float LOG_PROBABILITY_THRESHOLD = -1.0f;
constexpr std::size_t PROMPT_LENGTH = 4;

bool is_silent(std::span<const float> window) {
  // A sample that is not a number fails the comparison and counts as sound.
  for (float sample : window) {
    if (!(std::fabs(sample) < SILENCE)) return false;
  }
  return true;
}

// The lowest id of the largest value; none when every value is minus infinity or not a number.
std::optional<TokenId> arg_max(std::span<const float> values) {
  std::optional<TokenId> best;
  float largest = -std::numeric_limits<float>::infinity();
  for (std::size_t id = 0; id < values.size(); ++id) {
    if (values[id] > largest) {
      largest = values[id];
      best = TokenId(id);
    }
  }
  return best;
}

// The probability of `token` in the softmax of `logits`.
float probability(std::vector<float> logits, TokenId token) {
  if (token >= logits.size()) return 0.0f;
  softmax(logits.data(), logits.size());
  return logits[token];
}

runtime::Status check_size(const std::vector<float>& logits, std::size_t vocab_size) {
  if (logits.size() == vocab_size) return {};
  return runtime::fail(fmt::format("The decoder gave {} logits for a vocabulary of {}.", logits.size(), vocab_size));
}

// The first of the two no-speech tokens that the tokenizer knows.
std::optional<TokenId> no_speech_token(const Tokenizer& tokenizer) {
  if (auto id = tokenizer.find("<|nocaptions|>")) return id;
  return tokenizer.find("<|nospeech|>");
}

}  // namespace

runtime::Result<TokenId> detect_language(const LoadedModel& model, SpeechState& state, TokenId sot) {
  std::vector<TokenId> candidates;
  for (std::string_view code : LANGUAGES) {
    if (auto id = language_token(*model.tokenizer, code)) candidates.push_back(*id);
  }
  if (candidates.empty()) return runtime::fail(std::string("no language tokens"));
  const TokenId start[] = {sot};
  auto step = state.decode(start, true, false);
  if (!step) return runtime::fail(step.take_error());
  auto best = best_language(candidates, step->last);
  state.reset();
  if (!best) return runtime::fail(std::string("no language tokens"));
  return *best;
}

runtime::Result<std::string> decode(const LoadedModel& model, SpeechState& state, std::span<const float> window,
                                    std::string_view language, std::stop_token stop) {
  if (is_silent(window)) return std::string();
  if (stop.stop_requested()) return runtime::fail(std::string(CANCELLED_SENTENCE));
  const WhisperConfig& config = model.config;
  const Tokenizer& tokenizer = *model.tokenizer;

  auto mel = log_mel(window, model.filterbank, config.num_mel_bins);
  if (!mel) return runtime::fail(mel.take_error());
  if (auto encoded = state.encode(*mel); !encoded) return runtime::fail(encoded.take_error());

  TokenId special[4];
  const std::string_view names[4] = {"<|startoftranscript|>", "<|endoftext|>", "<|transcribe|>", "<|notimestamps|>"};
  for (std::size_t i = 0; i < 4; ++i) {
    auto id = special_token(tokenizer, names[i]);
    if (!id) return runtime::fail(id.take_error());
    special[i] = *id;
  }
  const auto [sot, eot, transcribe, no_timestamps] = special;

  std::vector<TokenId> suppress(config.suppress_tokens.begin(), config.suppress_tokens.end());
  suppress.push_back(no_timestamps);

  std::optional<TokenId> language_id = token_id(tokenizer, language);
  if (!language_id) {
    auto detected = detect_language(model, state, sot);
    if (!detected) return runtime::fail(detected.take_error());
    language_id = *detected;
  }

  std::vector<TokenId> tokens = {sot, *language_id, transcribe, no_timestamps};
  const std::vector<float> mask = suppression_mask(suppress, eot, config.vocab_size);
  const double seconds = double(window.size()) / 16'000.0;
  const std::size_t budget =
      clamp_budget(std::size_t(std::ceil(seconds * TOKENS_PER_SECOND)) + BUDGET_ADDITION, config.max_target_positions / 2);
  const std::optional<TokenId> no_speech = no_speech_token(tokenizer);

  float sum_log_probability = 0.0f;
  float no_speech_probability = 0.0f;
  bool ended = false;
  for (std::size_t step = 0; step < budget; ++step) {
    if (stop.stop_requested()) return runtime::fail(std::string(CANCELLED_SENTENCE));
    const bool first = step == 0;
    auto logits = state.decode(tokens, first, first && no_speech);
    if (!logits) return runtime::fail(logits.take_error());
    if (auto size = check_size(logits->last, mask.size()); !size) return runtime::fail(size.take_error());
    if (first && no_speech) no_speech_probability = probability(logits->first, *no_speech);

    std::vector<float>& masked = logits->last;
    for (std::size_t id = 0; id < masked.size(); ++id) masked[id] += mask[id];
    const std::optional<TokenId> next = arg_max(masked);
    if (!next) return runtime::fail(std::string("The decoder gave no token that may be chosen."));
    if (*next == eot) {
      ended = true;
      break;
    }
    // The largest masked logit has a probability of at least 1 / vocab_size: its logarithm is exact enough.
    const float log_probability = std::log(probability(masked, *next));
    tokens.push_back(*next);
    if (is_repeating(std::span(tokens).subspan(PROMPT_LENGTH))) return runtime::fail(std::string(REPEATED_SENTENCE));
    sum_log_probability += log_probability;
  }

  const std::span<const TokenId> generated = std::span(tokens).subspan(PROMPT_LENGTH);
  const float average = sum_log_probability / float(generated.empty() ? 1 : generated.size());
  if (no_speech_probability > NO_SPEECH_THRESHOLD && average < LOG_PROBABILITY_THRESHOLD) return std::string();
  if (!ended || average < LOG_PROBABILITY_THRESHOLD) return runtime::fail(std::string(UNCLEAR_SENTENCE));

  auto text = tokenizer.decode(generated, true);
  if (!text) return runtime::fail(text.take_error());
  return std::string(text::trim(*text));
}

}  // namespace tirnel::local
