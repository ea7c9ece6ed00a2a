// The state snapshot of `get_state`, through the command bridge, on the shared state of a
// fresh data folder.

#include "main/state_snapshot.h"

#include <gtest/gtest.h>

#include <cmath>

#include "json/json.h"
#include "local/models.h"
#include "platform_fake/fake_credential_store.h"
#include "platform_fake/fake_start_at_login.h"
#include "settings/credentials.h"
#include "settings/settings_file.h"
#include "support/command_app.h"
#include "update/pending.h"

namespace tirnel::main {
namespace {

namespace fs = std::filesystem;

class StateSnapshot : public ::testing::Test {
 protected:
  StateSnapshot() { settings::pin_product_name(*app.state().settings.lock()); }

  // The snapshot as the bridge answers it: compact text.
  std::string snapshot_text() {
    auto answer = app.call("get_state");
    EXPECT_TRUE(answer && answer->resolved);
    return answer ? tirnel::json::dump(answer->value) : "";
  }
  nlohmann::json snapshot() { return nlohmann::json::parse(snapshot_text()); }

  // Every file of the model at its table size (sparse: nothing is written).
  void install_model(const local::ModelInfo& model) {
    const fs::path folder = local::model_dir(app.data(), model.id);
    fs::create_directories(folder);
    for (const local::ModelFile& file : model.files) {
      testing::write_file(folder / file.name, "");
      fs::resize_file(folder / file.name, file.size);
    }
  }

  platform_fake::FakeCredentialStore credentials;
  platform::ScopedCredentialStore use_credentials{credentials};
  platform_fake::FakeStartAtLogin start_at_login;
  platform::ScopedStartAtLogin use_start_at_login{start_at_login};
  testing::CommandApp app;
};

TEST_F(StateSnapshot, AFirstStartGivesTheGoldenSnapshot) {
  const std::string golden =
      testing::read_file(fs::path(TIRNEL_TEST_SOURCE_DIR) / "main/golden/first_start_state.json");
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(snapshot_text() + "\n", golden);
}

TEST_F(StateSnapshot, EveryObjectListsItsMembersInNameOrder) {
  settings::HistoryItem item{.at = 1, .app = "slack", .text = "hi", .raw = "hi", .kind = "dictation", .words = 1,
                             .cost = 0.5};
  app.state().history.lock()->push_back(item);
  app.state().usage.lock()->daily["2026-12-15"].words = 3;
  const std::string text = snapshot_text();
  // Declared order would put "at" before "app", "words" before "dictations" and "id" first.
  EXPECT_NE(text.find(R"({"app":"slack","at":1,"cost":0.5,"kind":"dictation","raw":"hi","text":"hi","words":1})"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("localModels":[{"bytes":)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("2026-12-15":{"commands":0,"dictations":0,"early":0,)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"({"edition":"cloud","history":[)"), std::string::npos) << text;
}

TEST_F(StateSnapshot, SessionStartAtLoginModelsAndPendingUpdate) {
  EXPECT_EQ(snapshot()["keys"], nlohmann::json({{"session", false}}));
  ASSERT_TRUE(settings::store_credential("session", "token"));
  start_at_login.entry = std::vector<std::string>{"--background"};
  install_model(local::MODELS[0]);
  install_model(local::MODELS[1]);
  const local::ModelFile& last = local::MODELS[1].files.back();
  fs::resize_file(local::model_dir(app.data(), "small") / last.name, last.size - 1);
  app.app().manage(std::make_shared<update::Pending>());
  EXPECT_EQ(snapshot()["updateReady"], nullptr);
  shell::Update update;
  update.release.version = "0.3.0";
  update::store_pending(*app.app().state<update::Pending>(), update, "package");

  nlohmann::json state = snapshot();
  EXPECT_EQ(state["keys"], nlohmann::json({{"session", true}}));
  EXPECT_EQ(state["launchAtLogin"], true);
  ASSERT_EQ(state["localModels"].size(), 2u);
  EXPECT_EQ(state["localModels"][0]["installed"], true);
  EXPECT_EQ(state["localModels"][1]["installed"], false);
  EXPECT_EQ(state["localModels"][1]["bytes"], local::total_bytes(local::MODELS[1]));
  EXPECT_EQ(state["updateReady"], "0.3.0");

  start_at_login.fail_entry_query = "no configuration folder";
  credentials.set_available(false);
  state = snapshot();
  EXPECT_EQ(state["launchAtLogin"], false);
  EXPECT_EQ(state["keys"], nlohmann::json({{"session", false}}));
}

TEST_F(StateSnapshot, StyleRulesHistoryAndCosts) {
  {
    auto stored = app.state().settings.lock();
    stored->style_rules = {{"chat", "prefer", "okay", "ok|k"}, {"email", "sign_off", "", "Best,\nAnna"}};
  }
  {
    auto usage = app.state().usage.lock();
    usage->transcribe_cost = 0.25;
    usage->cleanup_cost = 0.5;
  }
  // Far past any retention: the snapshot filters nothing.
  app.state().history.lock()->push_back({.at = 1, .app = "notepad", .text = "old", .kind = "dictation"});

  nlohmann::json state = snapshot();
  EXPECT_EQ(state["styleRules"], nlohmann::json::parse(R"([{"key":"chat|prefer|okay|ok|k","label":"“ok|k”, not “okay”, in chat"},
                                                 {"key":"email|sign_off||Best,\nAnna","label":"Sign emails “Best, Anna”"}])"));
  EXPECT_EQ(state["totalCost"], 0.75);
  ASSERT_EQ(state["history"].size(), 1u);
  EXPECT_EQ(state["history"][0]["text"], "old");

  app.state().usage.lock()->cleanup_cost = INFINITY;
  EXPECT_EQ(snapshot()["totalCost"], nullptr);
}

TEST_F(StateSnapshot, BeforeTheStateIsRegisteredTheBridgeRefusesAndBuildsNothing) {
  testing::CommandApp bare(false);
  auto answer = bare.call("get_state");
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->resolved);
}

}  // namespace
}  // namespace tirnel::main
