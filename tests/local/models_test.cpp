#include "local/models.h"

#include <gtest/gtest.h>

#include "local/model_hub_settings.h"
#include "support/temp_dir.h"

namespace tirnel::local {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Sparse files of the table sizes: the check reads lengths only.
void place_files(const fs::path& data, const ModelInfo& model) {
  fs::create_directories(model_dir(data, model.id));
  for (const ModelFile& file : model.files) {
    testing::write_file(model_dir(data, model.id) / file.name, "");
    fs::resize_file(model_dir(data, model.id) / file.name, file.size);
  }
}

TEST(ModelTable, FindsOnlyTheExactIds) {
  struct Case {
    const char* id;
    const char* label;
  };
  const Case cases[] = {{"base", "Fast"}, {"small", "Accurate"}, {"Base", nullptr}, {"base ", nullptr},
                        {"tiny", nullptr}, {"", nullptr},         {"SMALL", nullptr}};
  for (const Case& c : cases) {
    const ModelInfo* found = find_model(c.id);
    if (c.label == nullptr) {
      EXPECT_EQ(found, nullptr) << '"' << c.id << '"';
    } else {
      ASSERT_NE(found, nullptr) << c.id;
      EXPECT_EQ(found->label, c.label);
    }
  }
}

TEST(ModelTable, HoldsTheFilesInDownloadOrderWithTheirSizes) {
  const ModelInfo& base = *find_model("base");
  const ModelInfo& small = *find_model("small");
  EXPECT_EQ(base.repo, "openai/whisper-base");
  EXPECT_EQ(small.repo, "openai/whisper-small");
  ASSERT_EQ(base.files.size(), 3u);
  EXPECT_EQ(base.files[0].name, "config.json");
  EXPECT_EQ(base.files[1].name, "tokenizer.json");
  EXPECT_EQ(base.files[2].name, "model.safetensors");
  EXPECT_EQ(total_bytes(base), 292'886'385u);
  EXPECT_EQ(total_bytes(small), 969'477'513u);
  EXPECT_EQ(base.files[1].size, small.files[1].size);
  EXPECT_EQ(base.files[1].sha256, small.files[1].sha256);
  for (const ModelInfo* model : {&base, &small}) {
    for (const ModelFile& file : model->files) EXPECT_TRUE(is_pinned(*model, file)) << model->id << " " << file.name;
  }
}

TEST(ModelInstalled, NeedsEveryFileAtItsTableSize) {
  const ModelInfo& base = *find_model("base");
  struct Case {
    const char* what;
    void (*spoil)(const fs::path& folder);
    bool installed;
  };
  const Case cases[] = {
      {"all files", [](const fs::path&) {}, true},
      {"a leftover .part beside them", [](const fs::path& f) { testing::write_file(f / "model.safetensors.part", "x"); },
       true},
      {"weights one byte short",
       [](const fs::path& f) { fs::resize_file(f / "model.safetensors", 290'403'935); }, false},
      {"weights one byte long",
       [](const fs::path& f) { fs::resize_file(f / "model.safetensors", 290'403'937); }, false},
      {"config missing", [](const fs::path& f) { fs::remove(f / "config.json"); }, false},
      {"config is a folder",
       [](const fs::path& f) {
         fs::remove(f / "config.json");
         fs::create_directory(f / "config.json");
       },
       false},
      {"tokenizer is a link to a file of the right size",
       [](const fs::path& f) {
         fs::rename(f / "tokenizer.json", f / "elsewhere");
         fs::create_symlink(f / "elsewhere", f / "tokenizer.json");
       },
       true},
  };
  for (const Case& c : cases) {
    TempDir data;
    place_files(data.path(), base);
    c.spoil(model_dir(data.path(), "base"));
    EXPECT_EQ(model_installed(data.path(), base), c.installed) << c.what;
  }
}

TEST(ModelInstalled, TrustsAFileOfTheRightLengthWhateverItHolds) {
  TempDir data;
  const ModelInfo& base = *find_model("base");
  place_files(data.path(), base);
  testing::write_file(model_dir(data.path(), "base") / "config.json", std::string(1'983, '!'));
  EXPECT_TRUE(model_installed(data.path(), base));
}

TEST(LocalModelsList, ListsBothModelsInTableOrderWhateverIsOnDisk) {
  TempDir data;
  EXPECT_EQ(local_models_json(data.path()).dump(),
            R"([{"id":"base","label":"Fast","bytes":292886385,"installed":false},)"
            R"({"id":"small","label":"Accurate","bytes":969477513,"installed":false}])");
  place_files(data.path(), *find_model("small"));
  EXPECT_EQ(local_models_json(data.path()).dump(),
            R"([{"id":"base","label":"Fast","bytes":292886385,"installed":false},)"
            R"({"id":"small","label":"Accurate","bytes":969477513,"installed":true}])");
}

}  // namespace
}  // namespace tirnel::local
