#include "pipeline/snippets.h"

#include <algorithm>

#include "text/characters.h"
#include "text/text.h"

namespace tirnel::pipeline {
namespace {

bool is_ascii(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool stands_alone(std::string_view text, std::size_t at, std::size_t end) {
  if (at > 0 && text::is_alphanumeric(text::character_before(text, at).value)) return false;
  return end >= text.size() || !text::is_alphanumeric(text::character_at(text, end).value);
}

std::string expand_one(std::string_view text, const settings::Snippet& snippet) {
  const std::string_view trimmed = text::trim(snippet.trigger);
  if (trimmed.empty() || !is_ascii(trimmed)) return std::string(text);
  const std::string trigger = text::ascii_lower(trimmed);
  // ASCII lowering keeps every byte where it was, so positions in `lower` are positions in `text`.
  const std::string lower = text::ascii_lower(text);
  std::string out;
  std::size_t done = 0;
  for (std::size_t at = lower.find(trigger, done); at != std::string::npos; at = lower.find(trigger, done)) {
    const std::size_t end = at + trigger.size();
    if (stands_alone(text, at, end)) {
      out.append(text.substr(done, at - done));
      out.append(snippet.text);
    } else {
      out.append(text.substr(done, end - done));
    }
    done = end;
  }
  out.append(text.substr(done));
  return out;
}

}  // namespace

char32_t normalize_for_match(char32_t c) { return text::is_alphanumeric(c) ? text::ascii_lower(c) : U' '; }

std::string snippet_match_key(std::string_view text) { return text::matching_key(text, normalize_for_match); }

std::optional<settings::Snippet> match_snippet(std::string_view text, const std::vector<settings::Snippet>& snippets) {
  const std::string key = snippet_match_key(text);
  for (const settings::Snippet& snippet : snippets) {
    if (text::trim(snippet.trigger).empty()) continue;
    if (snippet_match_key(snippet.trigger) == key) return snippet;
  }
  return std::nullopt;
}

std::string expand_snippets(std::string_view text, const std::vector<settings::Snippet>& snippets) {
  std::string expanded(text);
  for (const settings::Snippet& snippet : snippets) expanded = expand_one(expanded, snippet);
  return expanded;
}

}  // namespace tirnel::pipeline
