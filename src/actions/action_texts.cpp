#include "actions/action_texts.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <utility>

#include "names/normalize_text.h"
#include "text/characters.h"
#include "text/text.h"

namespace tirnel::actions {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kSubmitVerbs = {{
    {"send", "Send"},
    {"post", "Post"},
    {"tweet", "Post"},
    {"submit", "Submit"},
    {"publish", "Publish"},
    {"reply", "Reply"},
}};

constexpr std::array<std::string_view, 14> kSubmitObjects = {
    "",        "it",       "now",       "this",      "that",        "it now",      "the post",
    "this post", "the email", "this email", "the tweet", "this tweet", "the message", "this message"};

std::string upper_case(char32_t c) {
  std::string upper;
  icu::UnicodeString(static_cast<UChar32>(c)).toUpper(icu::Locale::getRoot()).toUTF8String(upper);
  return upper;
}

}  // namespace

std::string capitalize_first(std::string_view text) {
  const std::string_view trimmed = text::trim(text);
  if (trimmed.empty()) return {};
  const text::Character first = text::character_at(trimmed, 0);
  return upper_case(first.value) + std::string(trimmed.substr(first.length));
}

std::string_view without_end_marks(std::string_view said) {
  return text::drop_end_while(text::trim(said), [](char32_t c) { return c == U'.' || c == U'!' || c == U'?'; });
}

bool begins_with_phrase(std::string_view text, std::string_view phrase) {
  return text.size() > phrase.size() && text.starts_with(phrase) && text[phrase.size()] == ' ';
}

std::optional<std::string> match_submit(std::string_view said) {
  const std::string normalized = names::normalize_text(said);
  for (const auto& [verb, button] : kSubmitVerbs) {
    if (!normalized.starts_with(verb)) continue;
    const std::string_view rest = text::trim(std::string_view(normalized).substr(verb.size()));
    if (std::ranges::find(kSubmitObjects, rest) != kSubmitObjects.end()) return std::string(button);
  }
  return std::nullopt;
}

}  // namespace tirnel::actions
