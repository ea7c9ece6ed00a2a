#include "pipeline/press_enter.h"

#include "pipeline/snippets.h"
#include "text/characters.h"

namespace tirnel::pipeline {
namespace {

constexpr std::string_view kPhrase = "press enter";

bool ends_with_phrase(std::string_view key) { return key == kPhrase || key.ends_with(" press enter"); }

bool leads_into_phrase(char32_t c) { return text::is_white_space(c) || std::u32string_view(U",-.:;").find(c) != std::u32string_view::npos; }

}  // namespace

PressEnter strip_press_enter(std::string_view text) {
  if (!ends_with_phrase(snippet_match_key(text))) return {std::string(text), false};
  // The key also matches "press, enter", which has no phrase to cut at.
  const std::size_t at = text::ascii_lower(text).rfind(kPhrase);
  if (at == std::string::npos) return {std::string(text), false};
  return {std::string(text::drop_end_while(text.substr(0, at), leads_into_phrase)), true};
}

}  // namespace tirnel::pipeline
