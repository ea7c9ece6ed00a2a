#pragma once
// The Whisper weights in the Hugging Face layout, taken from a safetensors file with every
// tensor's shape checked against the configuration.

#include <vector>

#include "local/safetensors.h"
#include "local/tensor.h"
#include "local/whisper_config.h"
#include "runtime/error.h"

namespace tirnel::local {

struct AttentionWeights {
  Tensor q_weight, q_bias, k_weight, v_weight, v_bias, out_weight, out_bias;  // keys have no bias
};

struct NormWeights {
  Tensor weight, bias;
};

struct FeedForwardWeights {
  Tensor fc1_weight, fc1_bias, fc2_weight, fc2_bias;
};

struct EncoderLayerWeights {
  NormWeights attention_norm;
  AttentionWeights attention;
  NormWeights feed_forward_norm;
  FeedForwardWeights feed_forward;
};

struct DecoderLayerWeights {
  NormWeights attention_norm;
  AttentionWeights attention;
  NormWeights cross_attention_norm;
  AttentionWeights cross_attention;
  NormWeights feed_forward_norm;
  FeedForwardWeights feed_forward;
};

struct WhisperWeights {
  Tensor conv1_weight, conv1_bias;  // (d_model, num_mel_bins, 3)
  Tensor conv2_weight, conv2_bias;  // (d_model, d_model, 3), stride 2
  Tensor encoder_positions;         // (max_source_positions, d_model), as stored
  std::vector<EncoderLayerWeights> encoder_layers;
  NormWeights encoder_norm;

  Tensor token_embedding;    // (vocab_size, d_model)
  Tensor decoder_positions;  // (max_target_positions, d_model)
  std::vector<DecoderLayerWeights> decoder_layers;
  NormWeights decoder_norm;
  Tensor output_projection;  // proj_out when stored, otherwise the tied token embedding
};

// How the weight matrices that products read are held: at half precision where it changes no
// value (read_half_where_exact), or every one at single precision, the same values. The networks
// take the one that suits the processor: halves where it widens them with instructions of its
// own (half_instructions() is not portable), floats where it has none, on which the integer
// widening made a decoder step up to 3 times as slow as reading the floats (and an F32 file's
// floats are its mapped pages, so the memory is no larger). Vectors and the position tables
// stay single.
enum class MatrixPrecision { for_this_processor, half_where_exact, single };

// Accepts the names with or without the "model." prefix of the conditional-generation model.
runtime::Result<WhisperWeights> load_whisper_weights(const WhisperConfig& config, const SafeTensors& file,
                                                     MatrixPrecision precision = MatrixPrecision::for_this_processor);

// Every tensor name and shape that load_whisper_weights reads (with the "model." prefix, and
// proj_out left out as the tied embedding), for writing model files of a given shape.
std::vector<TensorSpec> whisper_tensor_specs(const WhisperConfig& config, std::size_t ffn_dim);

// The header of a weights file of `config`: at most as long as its tensors can need, with
// room for the format's metadata, and describing at least the tensors the model reads and at
// most those, proj_out and the metadata. A bound only as good as the layer counts of `config`:
// the caller bounds those by what it knows of the model (load_model by its table entry).
HeaderBound whisper_header_bound(const WhisperConfig& config);

}  // namespace tirnel::local
