#include "local/model_loader.h"

#include <tuple>

#include <fmt/format.h>

#include "local/mel.h"
#include "local/model_file.h"
#include "local/whisper_networks.h"

namespace tirnel::local {

namespace {

// The weights header's bound follows the configuration's layers: they are held to the model's
// own, which the table knows, so that a damaged config.json cannot widen it.
runtime::Status check_layers(const WhisperConfig& config, const ModelInfo& model) {
  const std::tuple<const char*, std::uint64_t, std::uint64_t> sides[] = {
      {"encoder", config.encoder_layers, model.shape.encoder_layers},
      {"decoder", config.decoder_layers, model.shape.decoder_layers},
  };
  for (const auto& [side, named, most] : sides) {
    if (named > most)
      return runtime::fail(fmt::format("config.json is damaged: it names {} {} layers, and the {} model has {}.", named,
                                       side, model.id, most));
  }
  return {};
}

}  // namespace

runtime::Result<LoadedModel> load_model(const std::filesystem::path& data_folder, const ModelInfo& model) {
  const auto folder = model_dir(data_folder, model.id);
  auto config_text = read_model_file(folder / "config.json");
  if (!config_text) return runtime::fail(config_text.take_error());
  auto config = parse_whisper_config(*config_text);
  if (!config) return runtime::fail(config.take_error());
  if (auto layers = check_layers(*config, model); !layers) return runtime::fail(layers.error());
  auto tokenizer = Tokenizer::load(folder / "tokenizer.json");
  if (!tokenizer) return runtime::fail(tokenizer.take_error());
  auto networks = open_whisper_networks(*config, folder / "model.safetensors");
  if (!networks) return runtime::fail(networks.take_error());

  LoadedModel loaded;
  loaded.config = std::move(config.value());
  loaded.tokenizer = std::make_shared<const Tokenizer>(std::move(tokenizer.value()));
  loaded.filterbank = mel_filterbank(loaded.config.num_mel_bins);
  loaded.networks = std::move(networks.value());
  return loaded;
}

ModelCache& model_cache() {
  static ModelCache cache(load_model);
  return cache;
}

void preload_model(const std::filesystem::path& data_folder, std::string_view id) {
  model_cache().preload(data_folder, id);
}

}  // namespace tirnel::local
