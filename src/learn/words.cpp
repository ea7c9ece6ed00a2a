#include "learn/words.h"

#include <algorithm>
#include <array>
#include <set>

#include "text/characters.h"

namespace tirnel::learn {
namespace {

bool splits_words(char32_t c) {
  static constexpr std::u32string_view marks = U"\"!(),.:;?[]";
  return text::is_white_space(c) || marks.find(c) != std::u32string_view::npos;
}

bool not_alphanumeric(char32_t c) { return !text::is_alphanumeric(c); }

std::u32string characters_of(std::string_view text) {
  std::u32string out;
  for (std::size_t at = 0; at < text.size();) {
    const text::Character c = text::character_at(text, at);
    out.push_back(c.value);
    at += c.length;
  }
  return out;
}

constexpr std::array<std::string_view, 134> common_words = {
    "about",    "above",     "after",     "again",     "against",   "always",    "among",     "another",
    "anything", "around",    "because",   "been",      "before",    "being",     "below",     "between",
    "both",     "bring",     "build",     "called",    "change",    "check",     "close",     "come",
    "could",    "didn't",    "doesn't",   "doing",     "don't",     "during",    "each",      "early",
    "email",    "enough",    "every",     "everything", "example",  "first",     "found",     "friday",
    "going",    "great",     "happy",     "having",    "hello",     "here",      "house",     "however",
    "important", "into",     "just",      "know",      "later",     "least",     "leave",     "little",
    "looks",    "maybe",     "means",     "meeting",   "might",     "monday",    "money",     "month",
    "morning",  "never",     "night",     "nothing",   "number",    "often",     "other",     "people",
    "place",    "please",    "point",     "pretty",    "probably",  "problem",   "question",  "quick",
    "quite",    "really",    "right",     "saturday",  "should",    "since",     "small",     "something",
    "sorry",    "start",     "still",     "sunday",    "sure",      "thank",     "thanks",    "their",
    "there",    "these",     "thing",     "things",    "think",     "those",     "though",    "thought",
    "three",    "through",   "thursday",  "today",     "together",  "tomorrow",  "tonight",   "tuesday",
    "under",    "until",     "update",    "using",     "wanted",    "wednesday", "week",      "weekend",
    "we're",    "what's",    "where",     "which",     "while",     "whole",     "would",     "wouldn't",
    "write",    "wrong",     "years",     "yesterday", "you're",    "yours"};

}  // namespace

std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  auto keep = [&](std::string_view piece) {
    piece = text::drop_end_while(text::drop_start_while(piece, not_alphanumeric), not_alphanumeric);
    if (!piece.empty()) words.emplace_back(piece);
  };
  std::size_t start = 0;
  for (std::size_t at = 0; at < text.size();) {
    const text::Character c = text::character_at(text, at);
    if (splits_words(c.value)) {
      keep(text.substr(start, at - start));
      start = at + c.length;
    }
    at += c.length;
  }
  keep(text.substr(start));
  return words;
}

double word_overlap(const std::vector<std::string>& words, std::string_view text) {
  if (words.empty()) return 0;
  std::set<std::string> present;
  for (const std::string& word : words_of(text)) present.insert(text::to_lower(word));
  const auto found = std::ranges::count_if(words, [&](const std::string& word) { return present.contains(text::to_lower(word)); });
  return static_cast<double>(found) / static_cast<double>(words.size());
}

double word_similarity(std::string_view a, std::string_view b) {
  const std::u32string x = characters_of(text::to_lower(a));
  const std::u32string y = characters_of(text::to_lower(b));
  if (x.empty() && y.empty()) return 1;
  // One row of the distance table at a time.
  std::vector<std::size_t> row(y.size() + 1);
  for (std::size_t j = 0; j <= y.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= x.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= y.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return 1.0 - static_cast<double>(row[y.size()]) / static_cast<double>(std::max(x.size(), y.size()));
}

bool is_common_word(std::string_view word) {
  return std::ranges::find(common_words, word) != common_words.end();
}

}  // namespace tirnel::learn
