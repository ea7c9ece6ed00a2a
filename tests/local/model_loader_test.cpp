#include "local/model_loader.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "runtime/virtual_clock.h"
#include "support/address_space.h"
#include "support/process_log.h"
#include "support/temp_dir.h"
#include "tiny_model.h"

namespace tirnel::local {
namespace {

namespace fs = std::filesystem;
using namespace test_models;

class ModelLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override { install_tiny_model(data_.path(), model_); }
  fs::path file(const char* name) const { return model_dir(data_.path(), model_.id) / name; }
  std::string load_error() {
    auto loaded = load_model(data_.path(), model_);
    EXPECT_FALSE(loaded.ok());
    return loaded.ok() ? std::string("(loaded)") : loaded.error();
  }

  tirnel::testing::TempDir data_;
  const ModelInfo& model_ = *find_model("small");
};

TEST_F(ModelLoaderTest, LoadsTheConfigurationTokenizerFilterbankAndNetworks) {
  auto loaded = load_model(data_.path(), model_);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded->config.vocab_size, 51865u);
  EXPECT_EQ(loaded->config.suppress_tokens, (std::vector<std::uint32_t>{1, 2, 7}));
  EXPECT_EQ(loaded->tokenizer->find("<|startoftranscript|>"), TokenId(50258));
  EXPECT_EQ(loaded->filterbank.size(), 80u * 201u);

  MelSpectrogram mel{80, 3000, std::vector<float>(80 * 3000, 0.5f)};
  auto state = loaded->networks->new_state();
  ASSERT_TRUE(state->encode(mel).ok());
  const TokenId prompt[] = {50258, 50259, 50359, 50363};
  auto step = state->decode(prompt, true, true);
  ASSERT_TRUE(step.ok()) << step.error();
  EXPECT_EQ(step->last.size(), 51865u);
  EXPECT_EQ(step->first.size(), 51865u);
}

TEST_F(ModelLoaderTest, OnlyWhiteSpaceMayFollowTheConfiguration) {
  tirnel::testing::write_file(file("config.json"), whisper_config_json(tiny_config()) + "\n\n\t ");
  EXPECT_TRUE(load_model(data_.path(), model_).ok());
  tirnel::testing::write_file(file("config.json"), whisper_config_json(tiny_config()) + "\nx");
  EXPECT_NE(load_error().find("config.json is not valid JSON"), std::string::npos);
}

TEST_F(ModelLoaderTest, EachUnreadablePartFailsWithItsDescription) {
  nlohmann::json without_width = nlohmann::json::parse(whisper_config_json(tiny_config()));
  without_width.erase("d_model");
  tirnel::testing::write_file(file("config.json"), without_width.dump());
  EXPECT_EQ(load_error(), "config.json has no \"d_model\".");

  fs::remove(file("config.json"));
  EXPECT_EQ(load_error(), "config.json could not be read: No such file or directory");

  install_tiny_model(data_.path(), model_);
  tirnel::testing::write_file(file("tokenizer.json"), "{\"model\": {}}");
  EXPECT_EQ(load_error(), "The tokenizer has no vocabulary.");

  install_tiny_model(data_.path(), model_);
  WhisperConfig wider = tiny_config();
  wider.d_model = 48;
  write_random_weights(file("model.safetensors"), wider);
  EXPECT_NE(load_error().find("encoder.conv1.weight"), std::string::npos);

  tirnel::testing::write_file(file("model.safetensors"), "short");
  EXPECT_NE(load_error().find("model.safetensors is damaged"), std::string::npos);
}

// A damaged model is refused before anything of the sizes it names is allocated, so that
// loading it neither runs out of memory nor takes long.
TEST_F(ModelLoaderTest, SizesBeyondWhatTheWeightsHoldAreRefusedAsDamage) {
  for (const char* layers : {"encoder_layers", "decoder_layers"}) {
    nlohmann::json deep = nlohmann::json::parse(whisper_config_json(tiny_config()));
    deep[layers] = 100'000'000;
    tirnel::testing::write_file(file("config.json"), deep.dump());
    EXPECT_EQ(load_error(),
              "The weights file model.safetensors is damaged: it describes fewer tensors than its model is made of.")
        << layers;
  }

  install_tiny_model(data_.path(), model_);
  const std::uint64_t header = std::uint64_t{8} << 20;
  std::string nested(8, '\0');
  for (int i = 0; i < 8; ++i) nested[i] = static_cast<char>((header >> (8 * i)) & 0xff);
  nested += std::string(header, '[');
  tirnel::testing::write_file(file("model.safetensors"), nested);
  EXPECT_EQ(load_error(), "The weights file model.safetensors is damaged: its header length is implausibly large.");
}

// A config.json naming ten million layers lets the header run to the format's own bound; a
// header of that length is judged without a tree of it, which would take gigabytes. Each load
// runs with little more memory than the process already holds.
TEST_F(ModelLoaderTest, AHeaderAsDamagedAsItsConfigurationCostsNoTree) {
  if (!tirnel::testing::address_space_caps_work()) GTEST_SKIP() << "a sanitizer's allocator needs more room than the cap";
  nlohmann::json deep = nlohmann::json::parse(whisper_config_json(tiny_config()));
  deep["encoder_layers"] = 10'000'000;
  tirnel::testing::write_file(file("config.json"), deep.dump());

  std::string zeros;
  for (int i = 0; i < 10'000'000; ++i) zeros += "0,";
  zeros += "0";
  std::string members;
  for (int i = 0; i < 1'000'000; ++i) members += fmt::format("\"t{}\":0,", i);
  members += "\"t\":0";
  const std::pair<std::string, const char*> headers[] = {
      {"[" + zeros + "]", "its header is not a JSON object"},
      {"[" + zeros + ",]", "its header is not a JSON object"},
      {R"({"pad":[)" + zeros + "]}", "it describes fewer tensors than its model is made of"},
      {R"({"pad":[)" + zeros + ",]}", "it describes fewer tensors than its model is made of"},
      {"{" + members + "}", "it describes fewer tensors than its model is made of"},
  };
  for (const auto& [header, message] : headers) {
    std::string weights(8, '\0');
    for (int i = 0; i < 8; ++i) weights[i] = static_cast<char>((header.size() >> (8 * i)) & 0xff);
    tirnel::testing::write_file(file("model.safetensors"), weights + header);
    const std::string said = tirnel::testing::run_with_headroom(std::size_t{256} << 20, [&] { return load_error(); });
    EXPECT_EQ(said, std::string("The weights file model.safetensors is damaged: ") + message + ".") << header.substr(0, 12);
  }
}

TEST(ModelLoaderCache, APreloadOfDamagedWeightsReleasesTheCachedModel) {
  runtime::VirtualClock clock;
  runtime::ScopedClock scoped(clock);
  tirnel::testing::TempDir data;
  install_tiny_model(data.path(), *find_model("base"));
  install_tiny_model(data.path(), *find_model("small"));
  const fs::path weights = model_dir(data.path(), "small") / "model.safetensors";
  tirnel::testing::write_file(weights, std::string(64, 'x'));
  fs::resize_file(weights, table_file(*find_model("small"), "model.safetensors").size);

  ModelCache cache(load_model);
  cache.preload(data.path(), "base");
  ASSERT_TRUE(cache.cached());
  tirnel::testing::LogWatch log;
  cache.preload(data.path(), "small");
  EXPECT_FALSE(cache.cached());
  EXPECT_EQ(log.new_lines(), "");
}

}  // namespace
}  // namespace tirnel::local
