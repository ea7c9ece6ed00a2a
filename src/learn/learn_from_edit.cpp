#include "learn/learn_from_edit.h"

#include <algorithm>

#include "learn/words.h"
#include "style/learn_style.h"
#include "text/characters.h"

namespace tirnel::learn {
namespace {

std::set<std::string> word_set(std::string_view text) {
  std::vector<std::string> words = words_of(text);
  return {std::make_move_iterator(words.begin()), std::make_move_iterator(words.end())};
}

// Capitals after the first letter or digits ("iPhone", "B2B"), a capital first letter, or
// else a long word that is neither a contraction nor an everyday word.
bool looks_like_a_name(std::string_view word) {
  bool any_letter = false;
  bool inner_capital = false;
  std::size_t count = 0;
  for (std::size_t at = 0; at < word.size(); ++count) {
    const text::Character c = text::character_at(word, at);
    any_letter = any_letter || text::is_letter(c.value);
    if (count > 0 && (text::is_upper(c.value) || (c.value >= '0' && c.value <= '9'))) inner_capital = true;
    at += c.length;
  }
  if (count < 2 || !any_letter) return false;
  if (inner_capital || text::is_upper(text::character_at(word, 0).value)) return true;
  return count >= 5 && word.find('\'') == std::string_view::npos && !is_common_word(word);
}

}  // namespace

std::vector<std::string> collect_pairs(const std::vector<std::string>& pasted_words,
                                       const std::set<std::string>& before, const std::set<std::string>& after) {
  std::vector<std::string> removed;
  for (const std::string& word : pasted_words)
    if (before.contains(word) && !after.contains(word)) removed.push_back(word);
  return removed;
}

std::vector<settings::Rule> dedupe_habits(std::vector<settings::Rule> candidates, std::set<std::string>& learned) {
  std::erase_if(candidates, [&](const settings::Rule& rule) { return !learned.insert(settings::rule_key(rule)).second; });
  return candidates;
}

Lessons learn_from_edit(const WatchContext& watch, std::string_view edited, std::set<std::string>& learned) {
  const std::set<std::string> before = word_set(watch.before);
  const std::set<std::string> after = word_set(edited);
  const std::vector<std::string> removed = collect_pairs(words_of(watch.pasted), before, after);

  Lessons lessons;
  for (const std::string& word : after) {
    if (before.contains(word) || !looks_like_a_name(word) || removed.empty()) continue;
    // The removed word most like it; of equals, the last.
    const std::string* partner = nullptr;
    double best = -1;
    for (const std::string& candidate : removed) {
      const double similarity = word_similarity(word, candidate);
      if (similarity >= best) {
        best = similarity;
        partner = &candidate;
      }
    }
    const bool case_only = text::to_lower(word) == text::to_lower(*partner);
    if (!case_only && best < 0.5) continue;
    if (learned.insert(text::to_lower(word)).second) lessons.words.push_back(word);
  }
  lessons.habits = dedupe_habits(style::learn_style(watch.category, watch.pasted, watch.before, edited), learned);
  return lessons;
}

}  // namespace tirnel::learn
