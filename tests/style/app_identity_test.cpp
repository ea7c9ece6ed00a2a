// The application named in a window title, its category and its usage kind.

#include "style/app_identity.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tirnel::style {
namespace {

TEST(AppFromTitle, KnownNamesInTitles) {
  struct Case {
    const char* executable;
    const char* title;
    std::optional<std::string> app;
  };
  const Case cases[] = {
      {"chrome", "Inbox (3) - Gmail - Google Chrome", "Gmail"},
      {"chrome", "Project – Notion", "Notion"},
      {"firefox", "News | Yahoo Mail", "Yahoo Mail"},
      {"chrome", "Company Mail", "Mail"},
      {"chrome", "Inbox - Company Mail - Chrome", "Mail"},
      {"WindowsTerminal", "✳ Claude Code", "Claude Code"},
      {"chrome", "✳ Claude Code", std::nullopt},
      {"pwsh", "gemini cli - session", "Gemini CLI"},
      {"Code", "main.cpp — aider", "Aider"},
      {"co", "aider", std::nullopt},               // too short to be a terminal
      {"chrome", "chat — CHATGPT", "ChatGPT"},     // ASCII case ignored, the table's spelling
      {"chrome", "Call - • Google Meet", "Google Meet"},  // leading marks dropped
      {"chrome", "Slack-channel", std::nullopt},   // a separator needs its blanks
      {"chrome", "", std::nullopt},
      {"chrome", "Mailbox", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(app_from_title(c.executable, c.title), c.app) << c.executable << " " << c.title;
}

TEST(CategoryOfApp, TableTopToBottom) {
  struct Case {
    const char* identity;
    const char* category;
    const char* kind;
  };
  const Case cases[] = {
      {"slack", "chat", "chat"},
      {"OUTLOOK", "email", "email"},
      {"WINWORD", "docs", "docs"},
      {"chrome (ChatGPT)", "prompt", "prompt"},
      {"chrome (Google Meet)", "other", "search"},
      {"chrome (Gmail)", "email", "email"},
      {"Code", "code", "code"},
      {"msedge (Microsoft Teams)", "chat", "chat"},
      {"notepad", "other", "other"},
      {"firefox (Startpage)", "other", "search"},
      {"ÉDITEUR NOTES", "notes", "notes"},  // lower-cased beyond ASCII
  };
  for (const Case& c : cases) {
    EXPECT_EQ(category_of_app(c.identity), c.category) << c.identity;
    EXPECT_EQ(app_kind(c.identity), c.kind) << c.identity;
  }
}

}  // namespace
}  // namespace tirnel::style
