#include "style/apply_style.h"

#include <algorithm>
#include <array>

#include "style/whole_words.h"
#include "text/characters.h"
#include "text/text.h"
#include "text/utf8.h"

namespace tirnel::style {
namespace {

constexpr std::array<std::string_view, 6> kGreetings = {"hi", "hello", "hey", "dear", "good morning", "good afternoon"};
constexpr std::array<std::string_view, 8> kClosings = {"best",      "thanks",    "thank you", "cheers",
                                                       "regards",   "sincerely", "talk soon", "take care"};
constexpr std::size_t kLongestGreetingLine = 40;

template <std::size_t N>
bool starts_with_any(std::string_view text, const std::array<std::string_view, N>& list) {
  return std::ranges::any_of(list, [&](std::string_view start) { return text.starts_with(start); });
}

bool reads_like_letter(std::string_view text) {
  const std::string first_line = text::to_lower(split_lines(text::trim_start(text)).front());
  const std::size_t length = text::count_characters(first_line);
  if (!starts_with_any(first_line, kGreetings) || length <= 1 || length > kLongestGreetingLine) return false;
  if (split_lines(text::trim(text)).size() < 3) return false;
  const std::vector<std::string_view> lines = split_lines(text::trim_end(text));
  const std::size_t from = lines.size() > 3 ? lines.size() - 3 : 0;
  return std::none_of(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end(), [](std::string_view line) {
    return starts_with_any(text::to_lower(text::trim(line)), kClosings);
  });
}

std::string sign_off(std::string_view text, const std::string& closing) {
  const std::string_view body = text::trim_end(text);
  if (!reads_like_letter(text) || body.ends_with(closing)) return std::string(text);
  return std::string(body) + "\n\n" + closing;
}

std::string no_em_dash(std::string_view text, const std::string& mark) {
  const std::string_view replacement = mark == "-" ? " - " : mark == "." ? ". " : ", ";
  return text::replace_all(text::replace_all(text, " — ", replacement), "—", replacement);
}

std::string no_exclamations(std::string_view text) {
  return text::replace_all(text::replace_all(text::replace_all(text, "?!", "?"), "!", "."), "..", ".");
}

std::string no_final_period(std::string_view text) {
  const std::string_view trimmed = text::trim(text);
  if (trimmed.find_first_of("\r\n") != std::string_view::npos) return std::string(text);
  const std::string_view body = text::trim_end(text);
  if (!body.ends_with('.') || body.ends_with("..")) return std::string(text);
  return std::string(body.substr(0, body.size() - 1));
}

std::string_view trim_marks(std::string_view word) {
  const auto is_mark = [](char32_t c) { return !text::is_alphanumeric(c); };
  return text::drop_end_while(text::drop_start_while(word, is_mark), is_mark);
}

std::size_t count_upper(std::string_view word) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < word.size();) {
    const text::Character c = text::character_at(word, at);
    if (text::is_upper(c.value)) ++count;
    at += c.length;
  }
  return count;
}

// Names, acronyms and the words the user listed keep their capital.
std::string lowercase_start(std::string_view text, const std::vector<std::string>& vocabulary) {
  const std::vector<std::string_view> words = text::split_white_space(text);
  if (!words.empty()) {
    const std::string_view first = words.front();
    if (first == "I" || first.starts_with("I'") || count_upper(first) >= 2) return std::string(text);
    if (std::ranges::find(vocabulary, trim_marks(first)) != vocabulary.end()) return std::string(text);
  }
  return lowercase_first(text);
}

std::string apply_rule(std::string_view text, const settings::Rule& rule, const std::vector<std::string>& vocabulary) {
  if (rule.kind == "prefer") return replace_whole_words(text, rule.from, rule.to);
  if (rule.kind == "sign_off") return sign_off(text, rule.to);
  if (rule.kind == "no_em_dash") return no_em_dash(text, rule.to);
  if (rule.kind == "no_exclamations") return no_exclamations(text);
  if (rule.kind == "no_final_period") return no_final_period(text);
  if (rule.kind == "lowercase_start") return lowercase_start(text, vocabulary);
  return std::string(text);
}

}  // namespace

std::string apply_style(std::string_view text, std::string_view category, const std::vector<settings::Rule>& rules,
                        const std::vector<std::string>& vocabulary) {
  std::string styled(text);
  for (const settings::Rule& rule : rules) {
    if (rule.category == category) styled = apply_rule(styled, rule, vocabulary);
  }
  return styled;
}

std::string lowercase_first(std::string_view text) {
  if (text.empty()) return {};
  const std::size_t first = text::character_at(text, 0).length;
  return text::to_lower(text.substr(0, first)) + std::string(text.substr(first));
}

}  // namespace tirnel::style
