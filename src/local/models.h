#pragma once
// The two on-device speech models the program knows, where their files live on disk
// and whether a model is installed.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tirnel::local {

struct ModelFile {
  std::string name;    // the same on the hub and on disk
  std::string sha256;  // lower-case hex of the whole file; a file without one is never installed
  std::uint64_t size = 0;
};

// The layers of the published model, known to the program rather than read from its files:
// its config.json may name fewer (a smaller model of the same kind installed under its name, as
// the tests do), never more, and its weights header describes no more tensors than they make.
struct ModelShape {
  std::uint64_t encoder_layers = 0;
  std::uint64_t decoder_layers = 0;
};

struct ModelInfo {
  std::string id;        // also the folder name and the value of the setting `local_model`
  std::string label;     // shown to the user
  std::string repo;      // repository on the model hub
  std::string revision;  // commit pinning the files
  std::vector<ModelFile> files;  // in the order they are checked and downloaded
  ModelShape shape;
};

// "base" ("Fast") and "small" ("Accurate"), in that order, with the revisions and digests
// the hub publishes for them; the model hub settings (model_hub_settings.h) can replace them.
extern const std::array<ModelInfo, 2> MODELS;

// The entry whose id is exactly `id` (case matters), or nullptr.
const ModelInfo* find_model(std::string_view id);

// The sum of the entry's file sizes.
std::uint64_t total_bytes(const ModelInfo& model);

// <data folder>/models/<id>
std::filesystem::path model_dir(const std::filesystem::path& data_folder, std::string_view id);

// True when every file of the entry is in its folder at its table size. Contents are
// not checked: a download verified them when it wrote them.
bool model_installed(const std::filesystem::path& data_folder, const ModelInfo& model);

// The `localModels` list of the state snapshot: id, label, bytes, installed per entry.
nlohmann::ordered_json local_models_json(const std::filesystem::path& data_folder);

}  // namespace tirnel::local
