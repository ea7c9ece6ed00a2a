#pragma once
// What decoding needs of a speech model's networks: one encoder pass per window, then decoder
// steps over the growing token sequence, each giving logits over the vocabulary. The networks
// themselves are read-only and shared by every recognition on the model; each recognition
// keeps what it builds up in a state of its own. The Whisper networks adapt to it
// (whisper_networks.h); tests drive decoding through scripted ones.

#include <memory>
#include <span>
#include <vector>

#include "local/mel.h"
#include "local/tokenizer.h"
#include "runtime/error.h"

namespace tirnel::local {

// The logits of one decoder step.
struct StepLogits {
  std::vector<float> last;   // at the last position of the token sequence
  std::vector<float> first;  // at position 0 (the start of transcript), only when asked for
};

// One recognition's use of the networks: the audio features of its last window and the
// decoder's cached attention state. Used from one thread at a time.
class SpeechState {
 public:
  virtual ~SpeechState() = default;

  // One encoder pass over a window's spectrogram. Its audio features replace those of the
  // previous window and serve every decoder step until the next pass.
  virtual runtime::Status encode(const MelSpectrogram& mel) = 0;

  // One decoder step over `tokens`, the whole sequence so far. With `reset` the decoder's cached
  // attention state is computed afresh from the audio features; otherwise the positions it
  // already holds are reused. `with_first` asks for the logits at position 0 as well, which a
  // step with `reset` can always give.
  virtual runtime::Result<StepLogits> decode(std::span<const TokenId> tokens, bool reset, bool with_first) = 0;

  // Forgets the decoder's cached attention state.
  virtual void reset() = 0;
};

class SpeechNetworks {
 public:
  virtual ~SpeechNetworks() = default;

  // A fresh state for one recognition, for use while the networks live. Any number may be in
  // use at once, on different threads.
  virtual std::unique_ptr<SpeechState> new_state() const = 0;
};

}  // namespace tirnel::local
