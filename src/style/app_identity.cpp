#include "style/app_identity.h"

#include <algorithm>
#include <array>
#include <vector>

#include "text/characters.h"
#include "text/text.h"
#include "text/utf8.h"

namespace tirnel::style {
namespace {

constexpr std::array<std::string_view, 16> kTerminals = {
    "windowsterminal", "cmd",      "powershell", "pwsh",     "wezterm", "alacritty", "warp",  "mintty",
    "wsl",             "code",     "cursor",     "terminal", "iterm",   "ghostty",   "kitty", "hyper"};

constexpr std::array<std::string_view, 4> kAiTools = {"Claude Code", "Codex", "Gemini CLI", "Aider"};

constexpr std::array<std::string_view, 30> kKnownApps = {
    "Gmail",    "Outlook",   "Yahoo Mail", "Proton Mail", "Superhuman", "Claude",          "ChatGPT",  "Gemini",
    "Perplexity", "Copilot", "Grok",       "Google Docs", "Google Keep", "Notion",         "OneNote",  "Evernote",
    "Obsidian", "Slack",     "Discord",    "WhatsApp",    "Messenger",  "Microsoft Teams", "LinkedIn", "GitHub",
    "Linear",   "Jira",      "Google Meet", "Zoom",       "Webex",      "Whereby"};

struct Category {
  std::string_view name;
  std::vector<std::string_view> words;
};

const std::array<Category, 6>& categories() {
  static const std::array<Category, 6> table = {{
      {"prompt", {"claude", "chatgpt", "gemini", "perplexity", "copilot", "grok", "codex", "aider"}},
      {"email", {"outlook", "olk", "thunderbird", "mail", "superhuman"}},
      {"chat", {"slack", "discord", "teams", "whatsapp", "telegram", "signal", "messenger"}},
      {"notes", {"onenote", "evernote", "obsidian", "google keep", "joplin", "logseq", "notes"}},
      {"code", {"code", "cursor", "windsurf", "zed", "idea", "pycharm", "terminal", "powershell", "cmd", "wezterm",
                "alacritty"}},
      {"docs", {"word", "docs", "notion"}},
  }};
  return table;
}

constexpr std::array<std::string_view, 7> kSearchWords = {"google",       "bing",      "duckduckgo", "ecosia",
                                                          "brave search", "startpage", "search"};

bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

bool is_terminal_program(std::string_view executable) {
  const std::string name = text::to_lower(executable);
  return text::count_characters(name) >= 3 &&
         std::ranges::any_of(kTerminals, [&](std::string_view terminal) { return name.starts_with(terminal); });
}

// Title parts split at " - ", the dashes and bars that sites use as separators included.
std::vector<std::string_view> title_parts(const std::string& title) {
  std::vector<std::string_view> parts;
  std::string_view rest = title;
  for (std::size_t at = rest.find(" - "); at != std::string_view::npos; at = rest.find(" - ")) {
    parts.push_back(rest.substr(0, at));
    rest.remove_prefix(at + 3);
  }
  parts.push_back(rest);
  return parts;
}

std::optional<std::string> app_in_part(std::string_view part) {
  const std::string_view name = text::trim(text::drop_start_while(text::trim(part), [](char32_t c) { return !text::is_alphanumeric(c); }));
  const std::string lower = text::ascii_lower(name);
  for (std::string_view known : kKnownApps) {
    if (lower == text::ascii_lower(known)) return std::string(known);
  }
  const std::string unicode_lower = text::to_lower(name);
  if (unicode_lower == "mail" || unicode_lower.ends_with(" mail")) return "Mail";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ai_tool_in_title(std::string_view title) {
  const std::string lower_title = text::to_lower(title);
  for (std::string_view tool : kAiTools) {
    if (contains(lower_title, text::to_lower(tool))) return std::string(tool);
  }
  return std::nullopt;
}

std::optional<std::string> app_from_title(std::string_view executable, std::string_view title) {
  if (is_terminal_program(executable)) {
    if (auto tool = ai_tool_in_title(title)) return tool;
  }
  std::string separated(title);
  for (std::string_view separator : {" – ", " — ", " | "}) separated = text::replace_all(separated, separator, " - ");
  const std::vector<std::string_view> parts = title_parts(separated);
  for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
    if (auto app = app_in_part(*part)) return app;
  }
  return std::nullopt;
}

std::string category_of_app(std::string_view identity) {
  const std::string lower = text::to_lower(identity);
  for (const Category& category : categories()) {
    if (std::ranges::any_of(category.words, [&](std::string_view word) { return contains(lower, word); })) {
      return std::string(category.name);
    }
  }
  return "other";
}

std::string app_kind(std::string_view identity) {
  std::string category = category_of_app(identity);
  if (category != "other") return category;
  const std::string lower = text::to_lower(identity);
  if (std::ranges::any_of(kSearchWords, [&](std::string_view word) { return contains(lower, word); })) return "search";
  return category;
}

}  // namespace tirnel::style
