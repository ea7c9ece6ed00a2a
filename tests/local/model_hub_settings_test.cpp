#include "local/model_hub_settings.h"

#include <gtest/gtest.h>

namespace tirnel::local {
namespace {

const std::string kAnyRevision(40, 'a');
const std::string kDigest(64, 'b');

TEST(ModelHubSettings, DefaultsToThePublicHubWithTheTablesPins) {
  auto settings = read_model_hub_settings(nlohmann::json::object());
  ASSERT_TRUE(settings.ok()) << settings.error();
  EXPECT_EQ(settings->base_address, "https://huggingface.co");
  ModelInfo base = pinned(*find_model("base"), *settings);
  EXPECT_EQ(base.revision, find_model("base")->revision);
}

TEST(ModelHubSettings, LaysThePinsOfOneModelOverTheTable) {
  auto settings = read_model_hub_settings({{"base_address", "http://127.0.0.1:8080"},
                                           {"models", {{"small", {{"revision", kAnyRevision},
                                                                  {"sha256", {{"tokenizer.json", kDigest}}}}}}}});
  ASSERT_TRUE(settings.ok()) << settings.error();
  EXPECT_EQ(settings->base_address, "http://127.0.0.1:8080");
  ModelInfo small = pinned(*find_model("small"), *settings);
  EXPECT_EQ(small.revision, kAnyRevision);
  EXPECT_EQ(small.files[1].sha256, kDigest);
  EXPECT_TRUE(is_pinned(small, small.files[1]));
  EXPECT_EQ(small.files[2].sha256, find_model("small")->files[2].sha256);  // not given: the table's
  ModelInfo base = pinned(*find_model("base"), *settings);
  EXPECT_EQ(base.revision, find_model("base")->revision);  // the pins belong to small only
  EXPECT_EQ(base.files[1].sha256, find_model("base")->files[1].sha256);

  auto again = read_model_hub_settings(nlohmann::json::parse(to_json(*settings).dump()));
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(to_json(*again), to_json(*settings));
}

TEST(ModelHubSettings, RefusesMalformedValuesNamingThem) {
  struct Case {
    nlohmann::json value;
    const char* error;
  };
  const Case cases[] = {
      {nlohmann::json::array(), "The model hub settings must be an object."},
      {{{"base_address", "ftp://hub"}}, "The model hub address must be an http or https address."},
      {{{"base_address", 5}}, "The model hub address must be an http or https address."},
      {{{"models", {{"base", {{"revision", "main"}}}}}},
       "The revision of base must be 40 lower-case hexadecimal characters."},
      {{{"models", {{"base", {{"revision", std::string(40, 'A')}}}}}},
       "The revision of base must be 40 lower-case hexadecimal characters."},
      {{{"models", {{"small", {{"sha256", {{"config.json", std::string(63, 'a')}}}}}}}},
       "The digest of config.json in small must be 64 lower-case hexadecimal characters."},
      {{{"models", {{"small", "pinned"}}}}, "The model hub settings for small must be an object."},
  };
  for (const Case& c : cases) {
    auto settings = read_model_hub_settings(c.value);
    ASSERT_FALSE(settings.ok()) << c.value.dump();
    EXPECT_EQ(settings.error(), c.error);
  }
}

}  // namespace
}  // namespace tirnel::local
