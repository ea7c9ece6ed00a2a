#include "style/learn_style.h"

#include <algorithm>
#include <string>

#include "style/apply_style.h"
#include "style/whole_words.h"
#include "text/characters.h"
#include "text/text.h"
#include "text/utf8.h"

namespace tirnel::style {
namespace {

// Words that people swap for one another; capitalised forms have groups of their own,
// since matching is case-sensitive.
const std::vector<std::vector<std::string_view>>& word_groups() {
  static const std::vector<std::vector<std::string_view>> groups = {
      {"okay", "ok", "OK", "Ok"},      {"Okay", "Ok", "OK", "ok"},   {"yeah", "yes", "yep", "ya"},
      {"Yeah", "Yes", "Yep", "Ya"},    {"thanks", "thx", "ty"},      {"Thanks", "Thx", "Ty"},
      {"alright", "all right"},        {"Alright", "All right"},     {"until", "till", "til"},
  };
  return groups;
}

constexpr std::size_t kLongestSignOff = 40;
constexpr std::size_t kMostSignOffLines = 3;
constexpr std::size_t kLongestLowercasePrefix = 12;

struct Edit {
  std::string_view category;
  std::string_view pasted;
  std::string_view before;
  std::string_view after;

  // Fewer of `mark` after the edit than before.
  bool removed(std::string_view mark) const {
    return text::count_occurrences(after, mark) < text::count_occurrences(before, mark);
  }
  bool added(std::string_view mark) const {
    return text::count_occurrences(after, mark) > text::count_occurrences(before, mark);
  }
  settings::Rule rule(std::string_view kind, std::string_view from = {}, std::string_view to = {}) const {
    return {std::string(category), std::string(kind), std::string(from), std::string(to)};
  }
};

void learn_preferences(const Edit& edit, std::vector<settings::Rule>& learned) {
  for (const auto& group : word_groups()) {
    for (std::string_view word : group) {
      if (count_whole_words(edit.pasted, word) == 0) continue;
      if (count_whole_words(edit.after, word) >= count_whole_words(edit.before, word)) continue;
      for (std::string_view other : group) {
        if (other == word) continue;
        if (count_whole_words(edit.after, other) > count_whole_words(edit.before, other)) {
          learned.push_back(edit.rule("prefer", word, other));
          break;
        }
      }
    }
  }
}

bool has_letter(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const text::Character c = text::character_at(text, at);
    if (text::is_letter(c.value)) return true;
    at += c.length;
  }
  return false;
}

// The user typed a line break and a closing right after the dictation.
void learn_sign_off(const Edit& edit, std::string_view pasted, std::vector<settings::Rule>& learned) {
  const std::size_t in_before = edit.before.find(pasted);
  const std::size_t in_after = edit.after.find(pasted);
  if (in_before == std::string_view::npos || in_after == std::string_view::npos) return;
  const std::string_view behind_before = edit.before.substr(in_before + pasted.size());
  const std::string_view behind_after = edit.after.substr(in_after + pasted.size());
  if (behind_after.size() <= behind_before.size() || !behind_after.ends_with(behind_before)) return;
  const std::string_view inserted = behind_after.substr(0, behind_after.size() - behind_before.size());
  const std::string_view closing = text::trim(inserted);
  if (text::count_characters(closing) > kLongestSignOff || split_lines(closing).size() > kMostSignOffLines) return;
  if (inserted.front() != '\r' && inserted.front() != '\n') return;
  if (!has_letter(closing)) return;
  learned.push_back(edit.rule("sign_off", {}, closing));
}

bool ends_in_one_period(std::string_view text) { return text.ends_with('.') && !text.ends_with(".."); }

void learn_chat_habits(const Edit& edit, std::string_view pasted, std::vector<settings::Rule>& learned) {
  if (split_lines(pasted).size() != 1) return;
  if (ends_in_one_period(pasted)) {
    const std::string lower_after = text::to_lower(edit.after);
    const std::string lower_pasted = text::to_lower(pasted);
    const std::string without_period = text::to_lower(pasted.substr(0, pasted.size() - 1));
    if (lower_after.find(lower_pasted) == std::string::npos && lower_after.find(without_period) != std::string::npos) {
      learned.push_back(edit.rule("no_final_period"));
    }
  }
  const std::size_t length = text::count_characters(pasted);
  if (length < 2) return;
  const std::string_view prefix = text::first_characters(pasted, std::min(length - 1, kLongestLowercasePrefix));
  if (!text::is_upper(text::character_at(prefix, 0).value)) return;
  if (edit.after.find(prefix) == std::string_view::npos && edit.after.find(lowercase_first(prefix)) != std::string_view::npos) {
    learned.push_back(edit.rule("lowercase_start"));
  }
}

}  // namespace

std::vector<settings::Rule> learn_style(std::string_view category, std::string_view pasted, std::string_view before,
                                        std::string_view after) {
  std::vector<settings::Rule> learned;
  const std::string_view trimmed = text::trim(pasted);
  if (before == after || before.find(trimmed) == std::string_view::npos) return learned;
  const Edit edit{category, pasted, before, after};
  if (pasted.find('!') != std::string_view::npos && edit.removed("!")) learned.push_back(edit.rule("no_exclamations"));
  if (pasted.find("—") != std::string_view::npos && edit.removed("—")) {
    const std::string_view mark = edit.added(" - ") ? "-" : edit.added(". ") ? "." : ",";
    learned.push_back(edit.rule("no_em_dash", {}, mark));
  }
  learn_preferences(edit, learned);
  if (category == "email") learn_sign_off(edit, trimmed, learned);
  if (category == "chat") learn_chat_habits(edit, trimmed, learned);
  return learned;
}

std::vector<settings::Rule> remove_rule(std::vector<settings::Rule> rules, const settings::Rule& learned) {
  std::erase_if(rules, [&](const settings::Rule& rule) {
    return rule.category == learned.category && rule.kind == learned.kind &&
           (rule.kind == "sign_off" || rule.from == learned.from);
  });
  return rules;
}

}  // namespace tirnel::style
