#include "style/app_from_title.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "text/text.h"

namespace tirnel::style {
namespace {

// Matched as prefixes of the lower-cased executable name.
constexpr std::array<std::string_view, 16> terminals{
    "windowsterminal", "cmd",   "powershell", "pwsh",     "wezterm", "alacritty", "warp",    "mintty",
    "wsl",             "code",  "cursor",     "terminal", "iterm",   "ghostty",   "kitty",   "hyper"};

constexpr std::array<std::string_view, 4> ai_tools{"Claude Code", "Codex", "Gemini CLI", "Aider"};

constexpr std::array<std::string_view, 30> known_apps{
    "Gmail",   "Outlook",   "Yahoo Mail",  "Proton Mail", "Superhuman", "Claude",   "ChatGPT",        "Gemini",
    "Perplexity", "Copilot", "Grok",       "Google Docs", "Google Keep", "Notion",  "OneNote",        "Evernote",
    "Obsidian", "Slack",    "Discord",     "WhatsApp",    "Messenger",  "Microsoft Teams", "LinkedIn", "GitHub",
    "Linear",  "Jira",      "Google Meet", "Zoom",        "Webex",      "Whereby"};

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> parts;
  for (std::size_t at; (at = text.find(separator)) != std::string_view::npos; text.remove_prefix(at + separator.size())) {
    parts.push_back(text.substr(0, at));
  }
  parts.push_back(text);
  return parts;
}

std::string_view without_leading_symbols(std::string_view part) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(part.data());
  const auto length = static_cast<std::int32_t>(part.size());
  std::int32_t offset = 0;
  while (offset < length) {
    std::int32_t next = offset;
    UChar32 c;
    U8_NEXT_OR_FFFD(data, next, length, c);
    if (u_isalnum(c)) break;
    offset = next;
  }
  return part.substr(static_cast<std::size_t>(offset));
}

}  // namespace

std::optional<std::string> app_from_title(std::string_view executable, std::string_view title) {
  const std::string exe = text::ascii_lower(executable);
  const std::string lower_title = text::ascii_lower(title);
  const bool terminal = exe.size() >= 3 && std::ranges::any_of(terminals, [&](std::string_view name) {
                          return exe.starts_with(name);
                        });
  if (terminal) {
    for (std::string_view tool : ai_tools) {
      if (lower_title.find(text::ascii_lower(tool)) != std::string::npos) return std::string(tool);
    }
  }
  std::string unified = replace_all(std::string(title), " \u2013 ", " - ");
  unified = replace_all(std::move(unified), " \u2014 ", " - ");
  unified = replace_all(std::move(unified), " | ", " - ");
  const auto parts = split(unified, " - ");
  for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
    const std::string name = std::string(text::trim(without_leading_symbols(text::trim(*part))));
    const std::string lower = text::ascii_lower(name);
    for (std::string_view known : known_apps) {
      if (lower == text::ascii_lower(known)) return std::string(known);
    }
    if (lower == "mail" || lower.ends_with(" mail")) return std::string("Mail");
  }
  return std::nullopt;
}

}  // namespace tirnel::style
