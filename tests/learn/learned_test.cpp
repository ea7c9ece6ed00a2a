// Learned words and habits: stored at once, announced to the main window, shown on the pill,
// and the pill given back to the windows beneath 5 s later.

#include "learn/learned.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "pipeline/last_dictation_text.h"
#include "runtime/virtual_clock.h"
#include "settings/settings_file.h"
#include "support/command_app.h"
#include "support/process_log.h"

namespace tirnel::learn {
namespace {

using namespace std::chrono_literals;
using settings::Rule;

class Learned : public ::testing::Test {
 protected:
  std::vector<nlohmann::json> pill_notices() {
    std::vector<nlohmann::json> notices;
    for (const auto& [name, payload] : app.host().events_of("pill")) notices.push_back(payload);
    return notices;
  }
  std::size_t settings_changed() {
    const std::vector<std::string> events = app.events("main");
    return static_cast<std::size_t>(std::count(events.begin(), events.end(), "settings-changed"));
  }
  settings::Settings stored() { return settings::read_settings(app.data()).settings; }
  bool clickable() { return !app.host().windows.at("pill").ignores_cursor; }

  runtime::VirtualClock clock;
  runtime::ScopedClock installed{clock};
  testing::CommandApp app;
};

TEST_F(Learned, NewWordAppendedStoredAnnouncedAndShown) {
  app.host().windows.at("pill").ignores_cursor = true;
  add_learned_words(app.app(), "Kubernetes");
  app.host().drain();
  EXPECT_EQ(app.state().settings.lock()->vocabulary, std::vector<std::string>{"Kubernetes"});
  EXPECT_THAT(stored().vocabulary, ::testing::Contains("Kubernetes"));
  EXPECT_EQ(settings_changed(), 1u);
  EXPECT_EQ(pill_notices(), (std::vector<nlohmann::json>{{{"state", "learned"}, {"word", "Kubernetes"}, {"updated", false}}}));
  EXPECT_TRUE(clickable());
  clock.advance(5s);
  app.host().drain();
  EXPECT_FALSE(clickable());
}

TEST_F(Learned, ACaseVariantReplacesItsEntryAnExactOneChangesNothing) {
  app.state().settings.lock()->vocabulary = {"alpha", "iphone", "omega"};
  add_learned_words(app.app(), "iPhone");
  EXPECT_EQ(app.state().settings.lock()->vocabulary, (std::vector<std::string>{"alpha", "iPhone", "omega"}));
  EXPECT_EQ(pill_notices().back(), (nlohmann::json{{"state", "learned"}, {"word", "iPhone"}, {"updated", true}}));

  std::filesystem::remove(app.data() / "settings.json");
  add_learned_words(app.app(), "iPhone");
  EXPECT_FALSE(std::filesystem::exists(app.data() / "settings.json"));
  EXPECT_EQ(pill_notices().size(), 1u);
  EXPECT_EQ(settings_changed(), 1u);
  EXPECT_EQ(clock.pending(), 1u);  // the first notice's timer only
}

TEST_F(Learned, FullUnicodeCaseFolding) {
  app.state().settings.lock()->vocabulary = {"ÉCOLE"};
  add_learned_words(app.app(), "école");
  EXPECT_EQ(app.state().settings.lock()->vocabulary, std::vector<std::string>{"école"});
}

TEST_F(Learned, TwoWordsThreeSecondsApart) {
  add_learned_words(app.app(), "first");
  clock.advance(3s);
  add_learned_words(app.app(), "second");
  app.host().drain();
  EXPECT_TRUE(clickable());
  clock.advance(2s);  // the first word's timer, while the second notice is still shown
  app.host().drain();
  EXPECT_FALSE(clickable());
  EXPECT_EQ(pill_notices().back()["word"], "second");
}

TEST_F(Learned, AnUnwritableSettingsFileKeepsTheWordInMemoryAndStillShowsIt) {
  std::filesystem::create_directory(app.data() / "settings.json");
  add_learned_words(app.app(), "Kubernetes");
  EXPECT_EQ(app.state().settings.lock()->vocabulary, std::vector<std::string>{"Kubernetes"});
  EXPECT_EQ(pill_notices().size(), 1u);
  EXPECT_EQ(settings_changed(), 1u);
}

TEST_F(Learned, HabitOnItsSecondSighting) {
  const Rule dash{"chat", "no_em_dash", "", "-"};
  testing::LogWatch log;
  add_learned_habit(app.app(), {dash});
  EXPECT_EQ(stored().style_seen, (std::map<std::string, std::uint32_t>{{"chat|no_em_dash||-", 1}}));
  EXPECT_TRUE(stored().style_rules.empty());
  EXPECT_TRUE(pill_notices().empty());
  EXPECT_EQ(settings_changed(), 0u);

  add_learned_habit(app.app(), {dash});
  app.host().drain();
  EXPECT_TRUE(stored().style_seen.empty());
  EXPECT_EQ(stored().style_rules, std::vector<Rule>{dash});
  EXPECT_EQ(pill_notices(), (std::vector<nlohmann::json>{{{"state", "learned"},
                                                {"rule", "No em dashes in chat"},
                                                {"ruleKey", "chat|no_em_dash||-"}}}));
  EXPECT_EQ(settings_changed(), 1u);
  EXPECT_THAT(log.new_lines(), ::testing::EndsWith("UTC  learned a writing habit (no_em_dash)\n"));
  EXPECT_TRUE(clickable());
  clock.advance(5s);
  app.host().drain();
  EXPECT_FALSE(clickable());
}

TEST_F(Learned, AStoredHabitIsNotCountedALearnedOneSupersedesItsKind) {
  const Rule comma{"chat", "no_em_dash", "", ","};
  const Rule hyphen{"chat", "no_em_dash", "", "-"};
  const Rule okay{"chat", "prefer", "okay", "ok"};
  app.state().settings.lock()->style_rules = {comma, okay};
  app.state().settings.lock()->style_seen = {{settings::rule_key(hyphen), 1}};
  add_learned_habit(app.app(), {okay, hyphen});
  EXPECT_EQ(app.state().settings.lock()->style_rules, (std::vector<Rule>{okay, hyphen}));
  EXPECT_TRUE(app.state().settings.lock()->style_seen.empty());
}

TEST_F(Learned, TheLastHabitLearnedInOneCallIsShown) {
  const Rule bang{"chat", "no_exclamations", "", ""};
  const Rule lower{"chat", "lowercase_start", "", ""};
  app.state().settings.lock()->style_seen = {{settings::rule_key(bang), 1}, {settings::rule_key(lower), 1}};
  add_learned_habit(app.app(), {bang, lower});
  EXPECT_EQ(app.state().settings.lock()->style_rules, (std::vector<Rule>{bang, lower}));
  ASSERT_EQ(pill_notices().size(), 1u);
  EXPECT_EQ(pill_notices()[0]["ruleKey"], "chat|lowercase_start||");
}

TEST(LastDictationText, LastTextThenHistoryThenNothing) {
  testing::CommandApp app;
  EXPECT_EQ(pipeline::last_dictation_text(app.app()), std::nullopt);
  app.state().history.lock()->push_back(settings::HistoryItem{.text = "from history"});
  EXPECT_EQ(pipeline::last_dictation_text(app.app()), "from history");
  *app.state().last_text.lock() = "just pasted";
  EXPECT_EQ(pipeline::last_dictation_text(app.app()), "just pasted");
}

}  // namespace
}  // namespace tirnel::learn
