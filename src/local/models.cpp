#include "local/models.h"

#include <system_error>

namespace tirnel::local {

// The files of the hub's revisions below; both models share one tokenizer.json (same
// size, same digest). The layers are those of the models' published config.json.
const std::array<ModelInfo, 2> MODELS = {{
    {"base",
     "Fast",
     "openai/whisper-base",
     "e37978b90ca9030d5170a5c07aadb050351a65bb",
     {{"config.json", "a153c53883a6799b6f056b4a8d1a515c9926d03994682ba88a7616618d7da0c1", 1'983},
      {"tokenizer.json", "27fc476bfe7f17299480be2273fc0608e4d5a99aba2ab5dec5374b4482d1a566", 2'480'466},
      {"model.safetensors", "07cadb9f25677c8d50df603e66a98fbd842cce45047139baeb16e6219a1e807b", 290'403'936}},
     {6, 6}},
    {"small",
     "Accurate",
     "openai/whisper-small",
     "973afd24965f72e36ca33b3055d56a652f456b4d",
     {{"config.json", "e6a2b489da1b5aed65a8eb8d1e7466fa867ad5643a8bc138ba708bd56b2875c4", 1'967},
      {"tokenizer.json", "27fc476bfe7f17299480be2273fc0608e4d5a99aba2ab5dec5374b4482d1a566", 2'480'466},
      {"model.safetensors", "1d7734884874f1a1513ed9aa760a4f8e97aaa02fd6d93a3a85d27b2ae9ca596b", 966'995'080}},
     {12, 12}},
}};

const ModelInfo* find_model(std::string_view id) {
  for (const ModelInfo& model : MODELS) {
    if (model.id == id) return &model;
  }
  return nullptr;
}

std::uint64_t total_bytes(const ModelInfo& model) {
  std::uint64_t total = 0;
  for (const ModelFile& file : model.files) total += file.size;
  return total;
}

std::filesystem::path model_dir(const std::filesystem::path& data_folder, std::string_view id) {
  return data_folder / "models" / std::string(id);
}

bool model_installed(const std::filesystem::path& data_folder, const ModelInfo& model) {
  const auto folder = model_dir(data_folder, model.id);
  for (const ModelFile& file : model.files) {
    std::error_code error;
    const auto size = std::filesystem::file_size(folder / file.name, error);
    if (error || size != file.size) return false;
  }
  return true;
}

nlohmann::ordered_json local_models_json(const std::filesystem::path& data_folder) {
  auto list = nlohmann::ordered_json::array();
  for (const ModelInfo& model : MODELS) {
    list.push_back({{"id", model.id},
                    {"label", model.label},
                    {"bytes", total_bytes(model)},
                    {"installed", model_installed(data_folder, model)}});
  }
  return list;
}

}  // namespace tirnel::local
