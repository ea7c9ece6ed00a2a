// The pipeline's pure helpers: private mode, snippets, the spoken "press enter" and the
// connection-failure test.

#include <gtest/gtest.h>

#include "pipeline/network_error.h"
#include "pipeline/press_enter.h"
#include "pipeline/private_mode.h"
#include "pipeline/snippets.h"
#include "runtime/error.h"

namespace tirnel::pipeline {
namespace {

using settings::Snippet;

TEST(IsPrivateApp, ByModeAndListedApps) {
  settings::Settings apps = settings::default_settings();
  apps.private_mode = "apps";
  apps.private_apps = {"", " Slack ", "ÉDITEUR"};
  settings::Settings always = apps;
  always.private_mode = "always";
  settings::Settings other_case = apps;
  other_case.private_mode = "Apps";
  settings::Settings off = apps;
  off.private_mode = "off";
  struct Case {
    const settings::Settings* settings;
    const char* app;
    bool is_private;
  };
  const Case cases[] = {
      {&apps, "slack.exe", true},  {&apps, "Mail", false},         {&apps, "éditeur (notes)", true},
      {&apps, "", false},          {&always, "Mail", true},        {&other_case, "slack.exe", false},
      {&off, "slack.exe", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_private_app(*c.settings, c.app), c.is_private) << c.settings->private_mode << " " << c.app;
  }
}

TEST(SnippetMatchKey, SameKeyForSameWords) {
  EXPECT_EQ(snippet_match_key("Sign-off, please!"), "sign off please");
  EXPECT_EQ(snippet_match_key("sign off please"), "sign off please");
  EXPECT_EQ(snippet_match_key("  Über\tALLES  "), "Über alles");
}

TEST(MatchSnippet, WholeTextOnlyFirstMatchWins) {
  const std::vector<Snippet> snippets = {{"   ", "blank"}, {"My address", "12 Main Street"}, {"my-address", "second"},
                                         {"café", "Rue 1"}};
  struct Case {
    const char* text;
    std::optional<std::string> expansion;
  };
  const Case cases[] = {
      {"My address.", "12 Main Street"},
      {"send my address", std::nullopt},
      {"Café!", "Rue 1"},  // an accented trigger still matches a whole dictation
      {"", std::nullopt},  // a blank trigger never matches
  };
  for (const Case& c : cases) {
    const std::optional<Snippet> found = match_snippet(c.text, snippets);
    EXPECT_EQ(found ? std::optional(found->text) : std::nullopt, c.expansion) << c.text;
  }
}

TEST(ExpandSnippets, StandAloneTriggersInsideText) {
  const Snippet addr{"my addr", "12 Main Street"};
  struct Case {
    std::vector<Snippet> snippets;
    const char* text;
    const char* expanded;
  };
  const Case cases[] = {
      {{addr}, "Send it to My Addr.", "Send it to 12 Main Street."},
      {{addr}, "send it to my address", "send it to my address"},
      {{{"ha", "HA"}}, "haha", "haha"},
      {{{"ha", "HA"}}, "ha, ha ha!", "HA, HA HA!"},
      {{{"ha", "HA"}}, "éha haé ha", "éha haé HA"},  // letters beyond ASCII join words too
      {{{"  ", "blank"}}, "a  b", "a  b"},
      {{{"café", "Rue 1"}}, "at the café now", "at the café now"},
      {{{"brb", "be right back"}, {"back", "BACK"}}, "brb", "be right BACK"},  // each works on the result
      {{{"x", "x x"}}, "x", "x x"},  // the inserted text is not scanned again
      {{{"sig", "— Anna"}}, "Thanks SIG", "Thanks — Anna"},
  };
  for (const Case& c : cases) EXPECT_EQ(expand_snippets(c.text, c.snippets), c.expanded) << c.text;
}

TEST(StripPressEnter, SpokenEnding) {
  struct Case {
    const char* text;
    PressEnter stripped;
  };
  const Case cases[] = {
      {"Send it. Press enter.", {"Send it", true}},
      {"Press enter", {"", true}},
      {"Hello world press enter", {"Hello world", true}},
      {"press enter to continue", {"press enter to continue", false}},
      {"press, enter", {"press, enter", false}},
      {"Done -- PRESS ENTER!!", {"Done", true}},
      {"Grüße; press enter", {"Grüße", true}},
      {"", {"", false}},
  };
  for (const Case& c : cases) EXPECT_EQ(strip_press_enter(c.text), c.stripped) << c.text;
}

TEST(IsNetworkError, ConnectionFailuresByTheirWords) {
  struct Case {
    runtime::Error error;
    bool network;
  };
  const Case cases[] = {
      {runtime::Error("error sending request", runtime::Error("Connection refused")), true},
      {runtime::Error("Couldn't reach Tirnel. Check your connection."), true},
      {runtime::Error("listen failed", runtime::Error("operation TIMED OUT")), true},
      {runtime::Error("DNS lookup failed"), true},
      {runtime::Error("TLS handshake"), true},
      {runtime::Error("Please sign in to Tirnel again."), false},
      {runtime::Error("Something went wrong. Try again."), false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_network_error(c.error.chain()), c.network) << c.error.chain();
}

}  // namespace
}  // namespace tirnel::pipeline
