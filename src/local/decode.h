#pragma once
// Greedy decoding of one window of at most 30 seconds of 16 kHz audio: silence check, front
// end and encoder, language token, then one token at a time under the suppression mask and
// the token budget, with the repetition guard and the no-speech and clarity rules.

#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "local/model_cache.h"
#include "runtime/error.h"

namespace tirnel::local {

inline constexpr std::string_view REPEATED_SENTENCE =
    "On-device speech repeated itself. Please try again, or choose the Accurate model in Settings.";
inline constexpr std::string_view UNCLEAR_SENTENCE =
    "On-device speech wasn't clear enough. Please try again, or choose the Accurate model in Settings.";
inline constexpr std::string_view CANCELLED_SENTENCE = "On-device recognition was cancelled.";

// The window's text, trimmed; empty for silence and for a window that holds no speech. Runs the
// networks in `state`, one of `model`'s (networks->new_state()), which the caller has to itself.
// A stop requested through `stop` ends it with CANCELLED_SENTENCE before the encoder pass or
// the next decoder step.
runtime::Result<std::string> decode(const LoadedModel& model, SpeechState& state, std::span<const float> window,
                                    std::string_view language, std::stop_token stop = {});

// The language token whose logit is largest on the start of transcript `sot`, among the codes
// of LANGUAGES the tokenizer knows, over the audio features of the last encoder pass in `state`.
runtime::Result<TokenId> detect_language(const LoadedModel& model, SpeechState& state, TokenId sot);

}  // namespace tirnel::local
