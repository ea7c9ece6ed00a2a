// Key combinations of "keys" steps, and the checks of the window in front after a link or
// an app was opened.

#include "task/key_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform_fake/fake_scheme_handlers.h"
#include "task/window_checks.h"

namespace tirnel::task {
namespace {

using Codes = std::optional<std::vector<std::uint16_t>>;

TEST(KeyCombo, NamesLettersDigitsAndFunctionKeys) {
  const std::vector<std::pair<std::string, Codes>> cases = {
      {"ctrl+shift+t", std::vector<std::uint16_t>{17, 16, 84}},
      {"Ctrl + Enter", std::vector<std::uint16_t>{17, 13}},
      {"f5", std::vector<std::uint16_t>{116}},
      {"f05", std::vector<std::uint16_t>{116}},
      {"F12", std::vector<std::uint16_t>{123}},
      {"7", std::vector<std::uint16_t>{55}},
      {"q", std::vector<std::uint16_t>{81}},
      {"alt+pagedown", std::vector<std::uint16_t>{18, 34}},
      {"win+escape", std::vector<std::uint16_t>{91, 27}},
      {"ctrl++", std::nullopt},
      {"ctrl+", std::nullopt},
      {"page up", std::nullopt},
      {"cmd", std::nullopt},
      {"f0", std::nullopt},
      {"f13", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, codes] : cases) EXPECT_EQ(key_combo(text), codes) << text;
}

TEST(BlankPage, EmptyUntitledNewTabAndAboutBlank) {
  for (const char* blank : {"", "   ", "  New Tab - Browser", "about:blank", "Untitled - Notepad"}) {
    EXPECT_TRUE(is_blank_page(blank)) << blank;
  }
  for (const char* page : {"Newsletter", "Inbox - Mail", "My untitled story"}) EXPECT_FALSE(is_blank_page(page)) << page;
}

TEST(TargetInFront, TheFirstLongPieceIsTheKeyWord) {
  struct Case {
    const char* target;
    const char* app;
    bool in_front;
  };
  for (const Case& c : std::vector<Case>{{"Microsoft Word", "winword", false},
                                         {"notepad.exe", "notepad", true},
                                         {"a.b", "xa.by", true},
                                         {"a.b", "ab", false},
                                         {"Go to Firefox", "firefox", true},
                                         {"Spotify!", "spotify", true},
                                         {"", "anything", false}}) {
    EXPECT_EQ(target_matches_app(c.target, c.app), c.in_front) << c.target << " / " << c.app;
  }
}

TEST(CleanText, KeepsLettersDigitsBlanksAndFullStops) {
  EXPECT_EQ(clean_text("Ça va? 3.5 µs — ok_"), "Ça va 3.5 µs  ok");
}

TEST(AppForScheme, OnlyUsableSchemesAreAskedAbout) {
  platform_fake::FakeSchemeHandlers handlers;
  platform::ScopedSchemeHandlers use(handlers);
  handlers.registered = {"myapp", "ms-settings"};
  EXPECT_TRUE(app_for_scheme("myapp"));
  EXPECT_TRUE(app_for_scheme("ms-settings"));
  EXPECT_FALSE(app_for_scheme("other"));
  for (const char* unusable : {"", "my app", "my_app", "ünï"}) EXPECT_FALSE(app_for_scheme(unusable)) << unusable;
  EXPECT_EQ(handlers.asked, (std::vector<std::string>{"myapp", "ms-settings", "other"}));
}

}  // namespace
}  // namespace tirnel::task
