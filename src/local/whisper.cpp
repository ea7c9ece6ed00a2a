#include "local/whisper.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "local/compute.h"
#include "local/kernels.h"
#include "local/profile.h"
#include "local/working_memory.h"

namespace tirnel::local {

namespace {

constexpr std::size_t KERNEL = 3;  // both convolutions: 3 taps, padding 1

// Queries are scaled by 1/√head_dim, as the attention expects them.
ProductOutput queries_output(const AttentionWeights& weights, std::size_t heads) {
  return {Output::store, 1.0f / std::sqrt(float(weights.q_weight.shape[0] / heads))};
}

void project_queries(const float* x, std::size_t rows, const AttentionWeights& weights, std::size_t heads, float* q) {
  linear(x, rows, weights.q_weight, &weights.q_bias, q, queries_output(weights, heads));
}

// The queries, keys and values of x as one piece of parallel work.
void project_queries_keys_values(const float* x, std::size_t rows, const AttentionWeights& weights, std::size_t heads,
                                 float* q, float* k, float* v) {
  const Product products[] = {
      {&weights.q_weight, &weights.q_bias, q, queries_output(weights, heads)},
      {&weights.k_weight, nullptr, k, {}},
      {&weights.v_weight, &weights.v_bias, v, {}},
  };
  linear(x, rows, products);
}

// x += fc2(gelu(fc1(norm(x)))); `normed` holds rows × width, `inner` rows × the inner width.
void feed_forward_block(float* x, std::size_t rows, std::size_t width, const NormWeights& norm,
                        const FeedForwardWeights& weights, float* normed, float* inner) {
  layer_norm(x, rows, width, norm.weight, norm.bias, normed);
  linear(normed, rows, weights.fc1_weight, &weights.fc1_bias, inner, {Output::gelu});
  linear(inner, rows, weights.fc2_weight, &weights.fc2_bias, x, {Output::add});
}

// One convolution with 3 taps and padding 1 as a matrix product: each output frame's input
// window (channels × taps, in the weight's order) becomes one row. `input` is frames × channels.
void convolve(const float* input, std::size_t in_frames, std::size_t channels, std::size_t channel_stride,
              std::size_t frame_stride, std::size_t stride, const Tensor& weight, const Tensor& bias,
              std::size_t out_frames, float* output) {
  const auto windows = unfilled(out_frames * channels * KERNEL);
  OperationScope gathering(Operation::convolutions);
  parallel_for(out_frames, 16, [&](std::size_t begin, std::size_t end) {
    for (std::size_t t = begin; t < end; ++t) {
      float* row = windows.get() + t * channels * KERNEL;
      for (std::size_t tap = 0; tap < KERNEL; ++tap) {
        // Input frame t·stride + tap − 1; outside the input it is the zero padding.
        std::ptrdiff_t frame = std::ptrdiff_t(t * stride + tap) - 1;
        bool inside = frame >= 0 && std::size_t(frame) < in_frames;
        for (std::size_t c = 0; c < channels; ++c)
          row[c * KERNEL + tap] = inside ? input[std::size_t(frame) * frame_stride + c * channel_stride] : 0.0f;
      }
    }
  });
  Tensor matrix = weight;
  matrix.shape = {weight.shape[0], channels * KERNEL};
  linear(windows.get(), out_frames, matrix, &bias, output, {Output::gelu});
}

// Copies rows × (heads · head_dim) row-major values into rows first … of a head-major matrix
// holding `capacity` rows per head, so each head's keys and values lie together for the step.
void store_head_major(const float* rows_values, std::size_t rows, std::size_t heads, std::size_t head_dim,
                      std::size_t capacity, std::size_t first, float* head_major) {
  OperationScope copying(Operation::copies);
  std::size_t grain = (16384 + rows * head_dim - 1) / (rows * head_dim);
  parallel_for(heads, grain, [&](std::size_t begin, std::size_t end) {
    for (std::size_t head = begin; head < end; ++head) {
      for (std::size_t row = 0; row < rows; ++row) {
        std::copy_n(rows_values + row * heads * head_dim + head * head_dim, head_dim,
                    head_major + (head * capacity + first + row) * head_dim);
      }
    }
  });
}

}  // namespace

runtime::Result<WhisperModel> WhisperModel::build(const WhisperConfig& config, const SafeTensors& file,
                                                  MatrixPrecision precision) {
  auto weights = load_whisper_weights(config, file, precision);
  if (!weights) return runtime::fail(weights.error());
  return WhisperModel(config, std::move(weights.value()));
}

runtime::Result<AudioFeatures> WhisperModel::encode(std::span<const float> mel, std::size_t frames) const {
  const std::size_t bins = config_.num_mel_bins;
  const std::size_t d = config_.d_model;
  if (frames == 0 || mel.size() != bins * frames)
    return runtime::fail(
        fmt::format("The encoder needs {} mel bands of {} frames, not {} values.", bins, frames, mel.size()));
  const std::size_t out_frames = (frames - 1) / 2 + 1;
  if (out_frames > config_.max_source_positions)
    return runtime::fail(
        fmt::format("The encoder takes at most {} frames, not {}.", 2 * config_.max_source_positions, frames));

  auto first = unfilled(frames * d);
  convolve(mel.data(), frames, bins, frames, 1, 1, weights_.conv1_weight, weights_.conv1_bias, frames, first.get());
  AudioFeatures features{out_frames, d, std::vector<float>(out_frames * d)};
  const auto x = unfilled(out_frames * d);
  convolve(first.get(), frames, d, 1, d, 2, weights_.conv2_weight, weights_.conv2_bias, out_frames, x.get());
  first.reset();
  add_into(x.get(), weights_.encoder_positions.data, out_frames * d);

  const auto normed = unfilled(out_frames * d), q = unfilled(out_frames * d), k = unfilled(out_frames * d),
             v = unfilled(out_frames * d), mixed = unfilled(out_frames * d);
  const std::size_t inner_width =
      weights_.encoder_layers.empty() ? 0 : weights_.encoder_layers.front().feed_forward.fc1_weight.shape[0];
  const auto inner = unfilled(out_frames * inner_width);
  const std::size_t head_dim = d / config_.encoder_attention_heads;
  const AttentionShape shape{config_.encoder_attention_heads, head_dim, {head_dim, d}, {head_dim, d}};
  for (const EncoderLayerWeights& layer : weights_.encoder_layers) {
    layer_norm(x.get(), out_frames, d, layer.attention_norm.weight, layer.attention_norm.bias, normed.get());
    project_queries_keys_values(normed.get(), out_frames, layer.attention, shape.heads, q.get(), k.get(), v.get());
    attention(q.get(), out_frames, k.get(), v.get(), out_frames, shape, false, 0, mixed.get());
    linear(mixed.get(), out_frames, layer.attention.out_weight, &layer.attention.out_bias, x.get(), {Output::add});
    feed_forward_block(x.get(), out_frames, d, layer.feed_forward_norm, layer.feed_forward, normed.get(), inner.get());
  }
  layer_norm(x.get(), out_frames, d, weights_.encoder_norm.weight, weights_.encoder_norm.bias, features.values.data());
  return features;
}

void WhisperModel::compute_cross_attention_state(DecoderState& state, const AudioFeatures& audio) const {
  const std::size_t d = config_.d_model;
  const std::size_t heads = config_.decoder_attention_heads;
  std::vector<float> projected(audio.frames * d);
  state.layers_.resize(weights_.decoder_layers.size());
  for (std::size_t i = 0; i < state.layers_.size(); ++i) {
    const AttentionWeights& cross = weights_.decoder_layers[i].cross_attention;
    DecoderState::LayerCache& cache = state.layers_[i];
    cache.cross_keys.resize(audio.frames * d);
    cache.cross_values.resize(audio.frames * d);
    linear(audio.values.data(), audio.frames, cross.k_weight, nullptr, projected.data());
    store_head_major(projected.data(), audio.frames, heads, d / heads, audio.frames, 0, cache.cross_keys.data());
    linear(audio.values.data(), audio.frames, cross.v_weight, &cross.v_bias, projected.data());
    store_head_major(projected.data(), audio.frames, heads, d / heads, audio.frames, 0, cache.cross_values.data());
  }
  state.audio_frames_ = audio.frames;
}

runtime::Result<HiddenStates> WhisperModel::decode(DecoderState& state, std::span<const std::uint32_t> tokens,
                                                   const AudioFeatures& audio, bool reset_state) const {
  const std::size_t d = config_.d_model;
  if (tokens.empty()) return runtime::fail(std::string("The decoder needs at least one token."));
  if (tokens.size() > config_.max_target_positions)
    return runtime::fail(
        fmt::format("The decoder takes at most {} tokens, not {}.", config_.max_target_positions, tokens.size()));
  for (std::uint32_t token : tokens) {
    if (token >= config_.vocab_size)
      return runtime::fail(
          fmt::format("The token {} is outside the model's vocabulary of {}.", token, config_.vocab_size));
  }
  if (audio.width != d || audio.frames == 0 || audio.values.size() != audio.frames * d)
    return runtime::fail(fmt::format("The decoder needs audio features of width {}.", d));

  if (reset_state || state.audio_frames_ == 0) {
    state.reset();
    compute_cross_attention_state(state, audio);
  }
  // Reuse the cached positions that still match; the last position is always recomputed so
  // that its hidden state can be given back.
  const std::vector<std::uint32_t>& cached = state.tokens_;
  std::size_t past = std::mismatch(cached.begin(), cached.end(), tokens.begin(), tokens.end()).first - cached.begin();
  past = std::min(past, tokens.size() - 1);
  const std::size_t rows = tokens.size() - past;

  std::vector<float>& x = state.x_;
  x.resize(rows * d);
  std::optional<OperationScope> embedding_copy(Operation::copies);
  for (std::size_t i = 0; i < rows; ++i) {
    row_values(weights_.token_embedding, tokens[past + i], x.data() + i * d);
    const float* position = weights_.decoder_positions.data + (past + i) * d;
    for (std::size_t j = 0; j < d; ++j) x[i * d + j] += position[j];
  }
  embedding_copy.reset();

  std::vector<float>& normed = state.normed_;
  std::vector<float>& q = state.q_;
  std::vector<float>& k = state.k_;
  std::vector<float>& v = state.v_;
  std::vector<float>& mixed = state.mixed_;
  normed.resize(rows * d);
  q.resize(rows * d);
  k.resize(rows * d);
  v.resize(rows * d);
  mixed.resize(rows * d);
  const std::size_t heads = config_.decoder_attention_heads;
  const std::size_t head_dim = d / heads;
  const std::size_t capacity = config_.max_target_positions;
  const std::size_t audio_frames = state.audio_frames_;
  const AttentionShape self_shape{heads, head_dim, {head_dim, d}, {capacity * head_dim, head_dim}};
  const AttentionShape cross_shape{heads, head_dim, {head_dim, d}, {audio_frames * head_dim, head_dim}};
  for (std::size_t i = 0; i < weights_.decoder_layers.size(); ++i) {
    const DecoderLayerWeights& layer = weights_.decoder_layers[i];
    DecoderState::LayerCache& cache = state.layers_[i];
    if (!cache.keys) {
      cache.keys = unfilled(capacity * d);
      cache.values = unfilled(capacity * d);
    }

    layer_norm(x.data(), rows, d, layer.attention_norm.weight, layer.attention_norm.bias, normed.data());
    project_queries_keys_values(normed.data(), rows, layer.attention, heads, q.data(), k.data(), v.data());
    store_head_major(k.data(), rows, heads, head_dim, capacity, past, cache.keys.get());
    store_head_major(v.data(), rows, heads, head_dim, capacity, past, cache.values.get());
    attention(q.data(), rows, cache.keys.get(), cache.values.get(), past + rows, self_shape, true, past,
              mixed.data());
    linear(mixed.data(), rows, layer.attention.out_weight, &layer.attention.out_bias, x.data(), {Output::add});

    layer_norm(x.data(), rows, d, layer.cross_attention_norm.weight, layer.cross_attention_norm.bias, normed.data());
    project_queries(normed.data(), rows, layer.cross_attention, heads, q.data());
    attention(q.data(), rows, cache.cross_keys.data(), cache.cross_values.data(), audio_frames, cross_shape, false, 0,
              mixed.data());
    linear(mixed.data(), rows, layer.cross_attention.out_weight, &layer.cross_attention.out_bias, x.data(),
           {Output::add});

    state.inner_.resize(rows * layer.feed_forward.fc1_weight.shape[0]);
    feed_forward_block(x.data(), rows, d, layer.feed_forward_norm, layer.feed_forward, normed.data(),
                       state.inner_.data());
  }
  state.tokens_.assign(tokens.begin(), tokens.end());

  HiddenStates hidden{past, rows, d, std::vector<float>(rows * d)};
  layer_norm(x.data(), rows, d, weights_.decoder_norm.weight, weights_.decoder_norm.bias, hidden.values.data());
  return hidden;
}

std::vector<float> WhisperModel::logits(std::span<const float> hidden) const {
  std::vector<float> result(config_.vocab_size);
  linear(hidden.data(), 1, weights_.output_projection, nullptr, result.data());
  return result;
}

std::pair<std::vector<float>, std::vector<float>> WhisperModel::logits(std::span<const float> first,
                                                                       std::span<const float> second) const {
  const std::size_t d = config_.d_model;
  std::vector<float> rows(2 * d), both(2 * config_.vocab_size);
  std::copy_n(first.data(), d, rows.data());
  std::copy_n(second.data(), d, rows.data() + d);
  linear(rows.data(), 2, weights_.output_projection, nullptr, both.data());
  auto middle = both.begin() + std::ptrdiff_t(config_.vocab_size);
  return {std::vector<float>(both.begin(), middle), std::vector<float>(middle, both.end())};
}

void DecoderState::reset() {
  tokens_.clear();
  audio_frames_ = 0;
  for (LayerCache& cache : layers_) {
    cache.cross_keys.clear();
    cache.cross_values.clear();
  }
}

}  // namespace tirnel::local
