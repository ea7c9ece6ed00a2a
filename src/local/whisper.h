#pragma once
// The Whisper encoder and decoder on the processor: single-precision arithmetic on weights that
// are single-precision values, some of them held in half precision's two bytes.
//
// A window is recognised as one encoder pass over its log-mel spectrogram, then decoder steps:
// each step is given the whole token sequence so far and computes only the positions its
// key/value cache does not hold yet. The cross-attention keys and values of the audio features
// are computed once, on a step with the reset flag, and reused by every later step.
//
// The model only reads its weights; what the steps of one recognition build up sits in a
// DecoderState of that recognition's own, so any number of them may run on one model at once.

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "local/safetensors.h"
#include "local/whisper_config.h"
#include "local/whisper_weights.h"
#include "local/working_memory.h"
#include "runtime/error.h"

namespace tirnel::local {

// The encoder's output: `frames` rows of `width` values.
struct AudioFeatures {
  std::size_t frames = 0;
  std::size_t width = 0;
  std::vector<float> values;
};

// Decoder outputs for the positions first_position … first_position + rows − 1.
struct HiddenStates {
  std::size_t first_position = 0;
  std::size_t rows = 0;
  std::size_t width = 0;
  std::vector<float> values;

  std::span<const float> row(std::size_t position) const {
    return {values.data() + (position - first_position) * width, width};
  }
  std::span<const float> last() const { return row(first_position + rows - 1); }
};

// One recognition's decoder caches and step buffers, for use with one model on one thread at
// a time. The model sizes it on first use.
class DecoderState {
 public:
  // Forgets the cached keys and values (self- and cross-attention).
  void reset();

 private:
  friend class WhisperModel;

  // Head-major: each head's rows lie together (see HeadLayout).
  struct LayerCache {
    // Left unfilled: a position is written before it is read, and a window reaches about half
    // of them, so the memory of the rest is never touched.
    WorkingMemory keys, values;                   // heads × max_target_positions × head_dim
    std::vector<float> cross_keys, cross_values;  // heads × audio frames × head_dim
  };

  std::vector<LayerCache> layers_;
  std::vector<std::uint32_t> tokens_;  // the positions the self-attention cache holds
  std::size_t audio_frames_ = 0;       // 0 while no cross-attention state is held
  // A step's activations, kept so that steps reuse their memory.
  std::vector<float> x_, normed_, q_, k_, v_, mixed_, inner_;
};

class WhisperModel {
 public:
  // The weights are used in place or converted (see MatrixPrecision); `file` is kept alive for
  // as long as the model.
  static runtime::Result<WhisperModel> build(const WhisperConfig& config, const SafeTensors& file,
                                             MatrixPrecision precision = MatrixPrecision::for_this_processor);

  const WhisperConfig& config() const { return config_; }

  // `mel` holds num_mel_bins rows of `frames` values (band after band); frames may be fewer
  // than the encoder's 2 × max_source_positions.
  runtime::Result<AudioFeatures> encode(std::span<const float> mel, std::size_t frames) const;

  // Runs the decoder on `tokens`, the whole sequence so far. With `reset`, or when `state` does
  // not hold a prefix of `tokens`, the positions are computed afresh; with `reset` the
  // cross-attention state is recomputed from `audio`, otherwise the one from the last reset
  // is used. Gives the hidden states of the positions computed by this call, which always
  // include the last one.
  runtime::Result<HiddenStates> decode(DecoderState& state, std::span<const std::uint32_t> tokens,
                                       const AudioFeatures& audio, bool reset) const;

  // Logits over the vocabulary for one row of hidden states.
  std::vector<float> logits(std::span<const float> hidden) const;
  // For two rows, reading the output projection (the largest weight) once for both.
  std::pair<std::vector<float>, std::vector<float>> logits(std::span<const float> first,
                                                           std::span<const float> second) const;

 private:
  WhisperModel(WhisperConfig config, WhisperWeights weights)
      : config_(std::move(config)), weights_(std::move(weights)) {}

  void compute_cross_attention_state(DecoderState& state, const AudioFeatures& audio) const;

  WhisperConfig config_;
  WhisperWeights weights_;
};

}  // namespace tirnel::local
