#include "local/model_loader.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "local/whisper_weights.h"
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

// The sentences name the model and what is wrong, never where this PC keeps the file; the log
// does. A folder in the file's place fails where a file the user may not read would: tests run
// as root, whom permissions do not stop.
TEST_F(ModelLoaderTest, AFileThatCannotBeReadIsNamedWithItsModel) {
  struct Case {
    const char* name;
    bool folder;  // in place of the file, else no file at all
    const char* sentence;
    const char* logged;
  };
  const Case cases[] = {
      {"config.json", false, "The small model's config.json could not be read: No such file or directory.",
       " could not be read: No such file or directory"},
      {"config.json", true, "The small model's config.json could not be read: Is a directory.",
       " could not be read: Is a directory"},
      {"model.safetensors", false, "The small model's model.safetensors could not be opened: No such file or directory.",
       " could not be opened: No such file or directory"},
      {"model.safetensors", true, "The small model's model.safetensors could not be mapped into memory: No such device.",
       " could not be mapped into memory: No such device"},
  };
  for (const Case& c : cases) {
    install_tiny_model(data_.path(), model_);
    fs::remove(file(c.name));
    if (c.folder) fs::create_directory(file(c.name));
    const tirnel::testing::LogWatch log;
    EXPECT_EQ(load_error(), c.sentence) << c.name;
    EXPECT_NE(log.new_lines().find(file(c.name).string() + c.logged), std::string::npos) << log.new_lines();
    fs::remove(file(c.name));
  }
}

// A damaged model is refused before anything of the sizes it names is allocated, so that
// loading it neither runs out of memory nor takes long.
TEST_F(ModelLoaderTest, SizesBeyondWhatTheWeightsHoldAreRefusedAsDamage) {
  for (const char* layers : {"encoder_layers", "decoder_layers"}) {
    nlohmann::json deep = nlohmann::json::parse(whisper_config_json(tiny_config()));
    deep[layers] = 100'000'000;
    tirnel::testing::write_file(file("config.json"), deep.dump());
    const std::string side = std::string(layers).substr(0, 7);
    EXPECT_EQ(load_error(), "config.json is damaged: it names 100000000 " + side + " layers, and the small model has 12.")
        << layers;
  }

  // As many layers as the model has, over weights of one layer a side.
  nlohmann::json deep = nlohmann::json::parse(whisper_config_json(tiny_config()));
  deep["encoder_layers"] = 12;
  deep["decoder_layers"] = 12;
  tirnel::testing::write_file(file("config.json"), deep.dump());
  EXPECT_EQ(load_error(),
            "The weights file model.safetensors is damaged: it describes fewer tensors than its model is made of.");

  install_tiny_model(data_.path(), model_);
  const std::uint64_t header = std::uint64_t{8} << 20;
  std::string nested(8, '\0');
  for (int i = 0; i < 8; ++i) nested[i] = static_cast<char>((header >> (8 * i)) & 0xff);
  nested += std::string(header, '[');
  tirnel::testing::write_file(file("model.safetensors"), nested);
  EXPECT_EQ(load_error(), "The weights file model.safetensors is damaged: its header length is implausibly large.");
}

std::string with_length(const std::string& header) {
  std::string weights(8, '\0');
  for (int i = 0; i < 8; ++i) weights[i] = static_cast<char>((header.size() >> (8 * i)) & 0xff);
  return weights + header;
}

// `count` members "t0":[0,0,…] with as many zeros as make the object exactly `bytes` long.
std::string members_filling(std::size_t count, std::size_t bytes) {
  std::string header = "{";
  for (std::size_t i = 0; i < count; ++i) header += fmt::format("{}\"t{}\":[0]", i ? "," : "", i);
  header += "}";
  if (header.size() > bytes) throw std::logic_error("the members do not fit");
  const std::size_t pairs = (bytes - header.size()) / 2;  // ",0" each
  std::string filled = "{";
  filled.reserve(bytes);
  std::size_t added = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t extra = (i + 1 == count ? pairs : pairs / count * (i + 1)) - added;
    filled += fmt::format("{}\"t{}\":[0", i ? "," : "", i);
    for (std::size_t k = 0; k < extra; ++k) filled += ",0";
    filled += "]";
    added += extra;
  }
  filled += std::string(bytes - filled.size() - 1, ' ') + "}";
  return filled;
}

// A weights header is bounded by the model it is installed as: config.json names as many layers
// as the table entry allows, and each header, filled to the bound those give, is refused within
// little more memory than the process already holds (the tokenizer's tree is most of it).
TEST_F(ModelLoaderTest, AHeaderAsDamagedAsItsConfigurationCostsNoTree) {
  if (!tirnel::testing::address_space_caps_work()) GTEST_SKIP() << "a sanitizer's allocator needs more room than the cap";
  nlohmann::json deep = nlohmann::json::parse(whisper_config_json(tiny_config()));
  deep["encoder_layers"] = model_.shape.encoder_layers;
  deep["decoder_layers"] = model_.shape.decoder_layers;
  tirnel::testing::write_file(file("config.json"), deep.dump());
  auto config = parse_whisper_config(deep.dump());
  ASSERT_TRUE(config.ok());
  const HeaderBound bound = whisper_header_bound(*config);
  EXPECT_EQ(bound.min_tensors, 479u);  // as many as the published model's file holds
  EXPECT_EQ(bound.max_tensors, 481u);
  EXPECT_EQ(bound.max_bytes, 311'296u);
  const std::size_t bytes = bound.max_bytes;

  auto zeros = [](std::size_t length) {
    std::string text;
    while (text.size() + 2 < length) text += "0,";
    return text + "0";
  };
  std::string members;
  for (int i = 0; members.size() + 32 < bytes; ++i) members += fmt::format("\"t{}\":0,", i);
  members += "\"t\":0";
  const std::pair<std::string, std::string> headers[] = {
      {"[" + zeros(bytes - 2) + "]", "its header is not a JSON object"},
      {"[" + zeros(bytes - 3) + ",]", "its header is not a JSON object"},
      {R"({"pad":[)" + zeros(bytes - 10) + "]}", "it describes fewer tensors than its model is made of"},
      {R"({"pad":[)" + zeros(bytes - 11) + ",]}", "it describes fewer tensors than its model is made of"},
      {"{" + members + "}", "it describes more tensors than its model is made of"},
      {members_filling(bound.min_tensors, bytes), "tensor \"t0\" is not described by an object"},
  };
  for (const auto& [header, message] : headers) {
    ASSERT_LE(header.size(), bytes);
    tirnel::testing::write_file(file("model.safetensors"), with_length(header));
    const std::string said = tirnel::testing::run_with_headroom(std::size_t{256} << 20, [&] { return load_error(); });
    EXPECT_EQ(said, "The weights file model.safetensors is damaged: " + message + ".") << header.substr(0, 12);
  }
}

// The peak resident memory of this process ("VmHWM") or its resident memory now ("VmRSS").
std::size_t status_bytes(std::string_view field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
      return std::stoull(line.substr(field.size() + 1)) * 1024;
  }
  return 0;
}

// What a load said and how far it raised the peak resident memory: run in a child process of
// its own, capped at `headroom` above what it starts with, so that a load that would take
// gigabytes fails at the cap instead.
struct LoadCost {
  std::string said;
  std::size_t peak_growth = 0;
};

LoadCost load_cost(const fs::path& data, const ModelInfo& model, std::size_t headroom) {
  const std::string report = tirnel::testing::run_with_headroom(headroom, [&] {
    const std::size_t resident = status_bytes("VmRSS");
    auto loaded = load_model(data, model);
    const std::size_t peak = status_bytes("VmHWM");
    return fmt::format("{}\n{}", loaded.ok() ? std::string("loaded") : loaded.error(), peak - std::min(resident, peak));
  });
  const auto end = report.rfind('\n');
  if (end == std::string::npos) return {report, SIZE_MAX};
  return {report.substr(0, end), std::stoull(report.substr(end + 1))};
}

// The table's layers are those of the published files: a model of them at the published widths
// holds, at single precision, all of its weights file but a header of about a hundred bytes a
// tensor, within the bound that its layers give. So the published header names no tensor the
// networks do not read, and the bound refuses none of the published models.
TEST(ModelLoaderBound, TheTablesLayersAccountForItsWeightsFiles) {
  const std::pair<const char*, WhisperConfig> published[] = {
      {"base", {80, 1500, 512, 8, 6, 51865, 448, 8, 6, {}}},
      {"small", {80, 1500, 768, 12, 12, 51865, 448, 12, 12, {}}},
  };
  for (const auto& [id, config] : published) {
    const ModelInfo& model = *find_model(id);
    EXPECT_EQ(config.encoder_layers, model.shape.encoder_layers) << id;
    EXPECT_EQ(config.decoder_layers, model.shape.decoder_layers) << id;
    std::uint64_t data = 0;
    const auto specs = whisper_tensor_specs(config, 4 * config.d_model);
    for (const TensorSpec& spec : specs) {
      std::uint64_t values = 1;
      for (std::size_t extent : spec.shape) values *= extent;
      data += 4 * values;
    }
    const std::uint64_t header = table_file(model, "model.safetensors").size - 8 - data;
    EXPECT_GT(header, 80 * specs.size()) << id;
    EXPECT_LT(header, 160 * specs.size()) << id;
    const HeaderBound bound = whisper_header_bound(config);
    EXPECT_LE(header, bound.max_bytes) << id;
    EXPECT_EQ(bound.min_tensors, specs.size()) << id;
  }
}

// A tiny model installed as "base" with config.json naming 13,000 encoder layers, whose own
// bound would let the header run to 99.9 MB and ask for 195,035 tensors, and a header of exactly
// that many members "tN":[0,0,…] filled to that length: a tree of it takes 2.2 GB, at every
// recording start. The pair costs no more memory than the sound model.
TEST(ModelLoaderBound, ADamagedPairCostsNoMoreThanTheSoundModelOfItsName) {
  if (!tirnel::testing::address_space_caps_work()) GTEST_SKIP() << "a sanitizer's allocator needs more room than the cap";
  tirnel::testing::TempDir data;
  const ModelInfo& base = *find_model("base");
  install_tiny_model(data.path(), base);
  const fs::path folder = model_dir(data.path(), base.id);
  // A cap that the sound model's load fits in (its weights' mapping alone is 290 MB of it), and
  // the damaged header's tree of 2.2 GB does not.
  const std::size_t headroom = std::size_t{1} << 30;
  const LoadCost sound = load_cost(data.path(), base, headroom);
  ASSERT_EQ(sound.said, "loaded");

  WhisperConfig deep = tiny_config();
  deep.encoder_layers = 13'000;
  write_padded(folder / "config.json", whisper_config_json(deep), table_file(base, "config.json").size);
  const std::size_t tensors = 195'035;
  const std::size_t bytes = (tensors + 1) * 512 + 64 * 1024;  // 99.9 MB
  tirnel::testing::write_file(folder / "model.safetensors", with_length(members_filling(tensors, bytes)));
  fs::resize_file(folder / "model.safetensors", table_file(base, "model.safetensors").size);

  const LoadCost damaged = load_cost(data.path(), base, headroom);
  EXPECT_EQ(damaged.said, "config.json is damaged: it names 13000 encoder layers, and the base model has 6.");
  EXPECT_LE(damaged.peak_growth, sound.peak_growth) << "bytes at the peak, against the sound model's " << sound.peak_growth;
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

// Runs `work` on a thread without the capabilities that let root read any file, so that there
// a file without read permission cannot be read, as for any user.
void without_reading_any_file(const std::function<void()>& work) {
  std::thread([&] {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    ASSERT_EQ(syscall(SYS_capget, &header, data), 0);
    data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    ASSERT_EQ(syscall(SYS_capset, &header, data), 0);
    work();
  }).join();
}

// A preload at every recording start meets the same unreadable file each time: the log has one
// line for the file and its fault, however many preloads and recognitions met it.
TEST(ModelLoaderCache, AnUnreadableFileIsLoggedOnceHoweverOftenItIsPreloaded) {
  runtime::VirtualClock clock;
  runtime::ScopedClock scoped(clock);
  tirnel::testing::TempDir data;
  install_tiny_model(data.path(), *find_model("base"));
  const fs::path config = model_dir(data.path(), "base") / "config.json";
  fs::permissions(config, fs::perms::none);
  ModelCache cache(load_model);
  tirnel::testing::LogWatch log;
  without_reading_any_file([&] {
    for (int recording = 0; recording < 3; ++recording) cache.preload(data.path(), "base");
    EXPECT_FALSE(cache.use(data.path(), *find_model("base")).ok());
  });
  EXPECT_FALSE(cache.cached());
  const std::string lines = log.new_lines();
  const std::string line = config.string() + " could not be read: Permission denied\n";
  std::size_t count = 0;
  for (auto at = lines.find(line); at != std::string::npos; at = lines.find(line, at + 1)) ++count;
  EXPECT_EQ(count, 1u) << lines;
}

}  // namespace
}  // namespace tirnel::local
