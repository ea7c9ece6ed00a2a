#include "local/whisper_weights.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <string>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "local/half_weights.h"
#include "local/kernels.h"

namespace tirnel::local {

namespace {

// What a tensor is to the networks: a weight matrix read through products, or anything else.
enum class Use { matrix, other };

using Visit =
    std::function<void(const std::string& name, std::vector<std::size_t> shape, Use use, Tensor& target)>;

struct FeedForwardSizes {
  std::size_t encoder = 0;
  std::size_t decoder = 0;
};

// The one list of what a Whisper model is made of, walked both to load and to describe it.
void visit_tensors(const WhisperConfig& config, FeedForwardSizes ffn, WhisperWeights& weights, const Visit& visit) {
  const std::size_t d = config.d_model;
  auto norm = [&](const std::string& name, NormWeights& target) {
    visit(name + ".weight", {d}, Use::other, target.weight);
    visit(name + ".bias", {d}, Use::other, target.bias);
  };
  auto attention = [&](const std::string& name, AttentionWeights& target) {
    visit(name + ".q_proj.weight", {d, d}, Use::matrix, target.q_weight);
    visit(name + ".q_proj.bias", {d}, Use::other, target.q_bias);
    visit(name + ".k_proj.weight", {d, d}, Use::matrix, target.k_weight);
    visit(name + ".v_proj.weight", {d, d}, Use::matrix, target.v_weight);
    visit(name + ".v_proj.bias", {d}, Use::other, target.v_bias);
    visit(name + ".out_proj.weight", {d, d}, Use::matrix, target.out_weight);
    visit(name + ".out_proj.bias", {d}, Use::other, target.out_bias);
  };
  auto feed_forward = [&](const std::string& name, std::size_t width, FeedForwardWeights& target) {
    visit(name + ".fc1.weight", {width, d}, Use::matrix, target.fc1_weight);
    visit(name + ".fc1.bias", {width}, Use::other, target.fc1_bias);
    visit(name + ".fc2.weight", {d, width}, Use::matrix, target.fc2_weight);
    visit(name + ".fc2.bias", {d}, Use::other, target.fc2_bias);
  };

  visit("encoder.conv1.weight", {d, config.num_mel_bins, 3}, Use::matrix, weights.conv1_weight);
  visit("encoder.conv1.bias", {d}, Use::other, weights.conv1_bias);
  visit("encoder.conv2.weight", {d, d, 3}, Use::matrix, weights.conv2_weight);
  visit("encoder.conv2.bias", {d}, Use::other, weights.conv2_bias);
  visit("encoder.embed_positions.weight", {config.max_source_positions, d}, Use::other, weights.encoder_positions);
  auto each_layer = [](const char* side, std::size_t count, auto& targets, auto visit_layer) {
    targets.resize(count);
    for (std::size_t i = 0; i < count; ++i) visit_layer(fmt::format("{}.layers.{}", side, i), targets[i]);
  };
  each_layer("encoder", config.encoder_layers, weights.encoder_layers,
             [&](const std::string& layer, EncoderLayerWeights& target) {
               attention(layer + ".self_attn", target.attention);
               norm(layer + ".self_attn_layer_norm", target.attention_norm);
               feed_forward(layer, ffn.encoder, target.feed_forward);
               norm(layer + ".final_layer_norm", target.feed_forward_norm);
             });
  norm("encoder.layer_norm", weights.encoder_norm);

  visit("decoder.embed_tokens.weight", {config.vocab_size, d}, Use::matrix, weights.token_embedding);
  visit("decoder.embed_positions.weight", {config.max_target_positions, d}, Use::other, weights.decoder_positions);
  each_layer("decoder", config.decoder_layers, weights.decoder_layers,
             [&](const std::string& layer, DecoderLayerWeights& target) {
               attention(layer + ".self_attn", target.attention);
               norm(layer + ".self_attn_layer_norm", target.attention_norm);
               attention(layer + ".encoder_attn", target.cross_attention);
               norm(layer + ".encoder_attn_layer_norm", target.cross_attention_norm);
               feed_forward(layer, ffn.decoder, target.feed_forward);
               norm(layer + ".final_layer_norm", target.feed_forward_norm);
             });
  norm("decoder.layer_norm", weights.decoder_norm);
}

std::string shape_text(const std::vector<std::size_t>& shape) { return fmt::format("[{}]", fmt::join(shape, ", ")); }

}  // namespace

runtime::Result<WhisperWeights> load_whisper_weights(const WhisperConfig& config, const SafeTensors& file,
                                                     MatrixPrecision precision) {
  if (config.d_model == 0 || config.encoder_attention_heads == 0 || config.decoder_attention_heads == 0 ||
      config.d_model % config.encoder_attention_heads != 0 || config.d_model % config.decoder_attention_heads != 0)
    return runtime::fail(fmt::format("The model's width {} cannot be split into its attention heads.", config.d_model));
  if (config.num_mel_bins == 0 || config.vocab_size == 0 || config.max_source_positions == 0 ||
      config.max_target_positions == 0)
    return runtime::fail(std::string("The model's configuration gives a size of 0."));

  // Every layer has tensors of its own: a count beyond the file's tensors is not allocated for.
  const std::size_t tensors = file.entries().size();
  if (config.encoder_layers > tensors || config.decoder_layers > tensors - config.encoder_layers)
    return runtime::fail(fmt::format("The weights file {} is damaged: it holds fewer layers than config.json names.",
                                     file.name()));

  const std::string prefix = file.contains("model.encoder.conv1.weight") ? "model." : "";
  auto rows_of = [&](const std::string& name) -> std::size_t {
    auto entry = file.entries().find(prefix + name);
    return entry == file.entries().end() || entry->second.shape.empty() ? 0 : entry->second.shape[0];
  };
  FeedForwardSizes ffn{rows_of("encoder.layers.0.fc1.weight"), rows_of("decoder.layers.0.fc1.weight")};

  WhisperWeights weights;
  std::string problem;
  const bool halves = precision == MatrixPrecision::half_where_exact ||
                      (precision == MatrixPrecision::for_this_processor &&
                       half_instructions() != HalfInstructions::portable);
  auto read = [&](const std::string& name, Use use) {
    return use == Use::matrix && halves ? read_half_where_exact(file, name) : file.f32(name);
  };
  visit_tensors(config, ffn, weights,
                [&](const std::string& name, std::vector<std::size_t> shape, Use use, Tensor& target) {
                  if (!problem.empty()) return;
                  auto tensor = read(prefix + name, use);
                  if (!tensor) {
                    problem = tensor.error();
                  } else if (tensor->shape != shape) {
                    problem = fmt::format("The weights' tensor \"{}\" has the shape {}, but the model needs {}.",
                                          prefix + name, shape_text(tensor->shape), shape_text(shape));
                  } else {
                    target = std::move(tensor.value());
                  }
                });
  if (!problem.empty()) return runtime::fail(problem);

  if (file.contains("proj_out.weight")) {
    auto projection = read("proj_out.weight", Use::matrix);
    if (!projection) return runtime::fail(projection.error());
    if (projection->shape != weights.token_embedding.shape)
      return runtime::fail(
          fmt::format("The weights' tensor \"proj_out.weight\" has the shape {}, but the model needs {}.",
                      shape_text(projection->shape), shape_text(weights.token_embedding.shape)));
    weights.output_projection = std::move(projection.value());
  } else {
    weights.output_projection = weights.token_embedding;
  }
  return weights;
}

std::vector<TensorSpec> whisper_tensor_specs(const WhisperConfig& config, std::size_t ffn_dim) {
  std::vector<TensorSpec> specs;
  WhisperWeights unused;
  visit_tensors(config, {ffn_dim, ffn_dim}, unused,
                [&](const std::string& name, std::vector<std::size_t> shape, Use, Tensor&) {
                  specs.push_back({"model." + name, std::move(shape)});
                });
  return specs;
}

HeaderBound whisper_header_bound(const WhisperConfig& config) {
  // The tensors of a model without layers, and those each layer adds.
  auto count_with_layers = [&](std::uint64_t encoder, std::uint64_t decoder) {
    WhisperConfig shape = config;
    shape.encoder_layers = encoder;
    shape.decoder_layers = decoder;
    return static_cast<std::uint64_t>(whisper_tensor_specs(shape, 1).size());
  };
  const std::uint64_t fixed = count_with_layers(0, 0);
  const std::uint64_t per_encoder_layer = count_with_layers(1, 0) - fixed;
  const std::uint64_t per_decoder_layer = count_with_layers(0, 1) - fixed;
  // Counts past 64 bits name more tensors than any header holds.
  std::uint64_t tensors = fixed;
  const std::pair<std::uint64_t, std::uint64_t> layers[] = {{per_encoder_layer, config.encoder_layers},
                                                            {per_decoder_layer, config.decoder_layers}};
  for (auto [count, times] : layers) {
    std::uint64_t added = 0;
    if (__builtin_mul_overflow(count, times, &added) || __builtin_add_overflow(tensors, added, &tensors))
      tensors = std::numeric_limits<std::uint64_t>::max();
  }
  // A header entry is a name of under a hundred bytes with its dtype, at most four sizes and
  // two offsets: 512 bytes holds it with any spacing. One more entry may hold proj_out.
  constexpr std::uint64_t kEntryBytes = 512;
  constexpr std::uint64_t kMetadataBytes = 64 * 1024;
  std::uint64_t bytes = kMaxHeaderBytes;
  if (tensors < (kMaxHeaderBytes - kMetadataBytes) / kEntryBytes) bytes = (tensors + 1) * kEntryBytes + kMetadataBytes;
  // Besides the tensors read, a header may name proj_out and hold the format's metadata.
  constexpr std::uint64_t kOtherMembers = 2;
  const std::uint64_t most = tensors > UINT64_MAX - kOtherMembers ? UINT64_MAX : tensors + kOtherMembers;
  return {bytes, tensors, most};
}

}  // namespace tirnel::local
