#pragma once
// A small Whisper model with random weights, written as the three files of a table model: the
// real tokenizer, a config.json of the small shape and the weights, each padded to the size the
// table gives so that the model counts as installed.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "local/models.h"
#include "local/whisper_config.h"
#include "support/random_weights.h"
#include "support/temp_dir.h"

namespace tirnel::local::test_models {

// The real tokenizer's vocabulary over one thin layer on each side; 1,500 encoder positions take
// the front end's 3,000 frames.
inline WhisperConfig tiny_config() { return {80, 1500, 32, 2, 1, 51865, 448, 2, 1, {1, 2, 7}}; }
inline constexpr std::size_t TINY_FFN = 64;

// Writes `text` padded with trailing blanks (which JSON readers skip) to `size` bytes.
inline void write_padded(const std::filesystem::path& path, std::string text, std::uint64_t size) {
  ASSERT_LE(text.size(), size) << path;
  text.resize(size, ' ');
  tirnel::testing::write_file(path, text);
}

// The fixture tokenizer's "<|endoftext|>".
inline constexpr std::uint32_t END_OF_TEXT = 50257;

inline void write_random_weights(const std::filesystem::path& path, const WhisperConfig& config,
                                 std::optional<FixedSpeech> speech = std::nullopt) {
  auto written = write_random_whisper_weights(path, config, TINY_FFN, DEFAULT_WEIGHTS_SEED, speech);
  ASSERT_TRUE(written.ok()) << written.error();
}

// Empty files of the table's sizes: enough for the installed check.
inline void install_sparse_model(const std::filesystem::path& data_folder, std::string_view id) {
  const ModelInfo& model = *find_model(id);
  std::filesystem::create_directories(model_dir(data_folder, id));
  for (const ModelFile& file : model.files) {
    tirnel::testing::write_file(model_dir(data_folder, id) / file.name, "");
    std::filesystem::resize_file(model_dir(data_folder, id) / file.name, file.size);
  }
}

inline const ModelFile& table_file(const ModelInfo& model, std::string_view name) {
  for (const ModelFile& file : model.files) {
    if (file.name == name) return file;
  }
  throw std::logic_error("no such model file");
}

// The three files of `model` in its folder under `data_folder`, at their table sizes.
inline void install_tiny_model(const std::filesystem::path& data_folder, const ModelInfo& model,
                               const WhisperConfig& config = tiny_config(),
                               std::optional<FixedSpeech> speech = std::nullopt) {
  const auto folder = model_dir(data_folder, model.id);
  std::filesystem::create_directories(folder);
  write_padded(folder / "config.json", whisper_config_json(config), table_file(model, "config.json").size);
  write_padded(folder / "tokenizer.json",
               tirnel::testing::read_file(std::filesystem::path(TIRNEL_TEST_SOURCE_DIR) / "local/fixtures/whisper_tokenizer.json"),
               table_file(model, "tokenizer.json").size);
  write_random_weights(folder / "model.safetensors", config, speech);
  std::filesystem::resize_file(folder / "model.safetensors", table_file(model, "model.safetensors").size);
}

}  // namespace tirnel::local::test_models
