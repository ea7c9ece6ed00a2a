#include "names/match_app_name.h"

#include <algorithm>
#include <string>
#include <vector>

#include "names/normalize_text.h"
#include "text/characters.h"
#include "text/utf8.h"

namespace tirnel::names {
namespace {

bool every_word_in(std::string_view spoken, std::string_view name) {
  const std::vector<std::string_view> name_words = text::split_white_space(name);
  for (std::string_view word : text::split_white_space(spoken)) {
    if (std::find(name_words.begin(), name_words.end(), word) == name_words.end()) return false;
  }
  return true;
}

}  // namespace

std::uint32_t match_app_name(std::string_view name, std::string_view spoken) {
  const std::string n = normalize_text(name);
  const std::string s = normalize_text(spoken);
  if (s.empty() || n.find("uninstall") != std::string::npos) return 0;
  if (text::count_characters(s) <= 2) return n == s ? 100 : 0;
  if (n == s) return 100;
  if (n.starts_with(s + ' ')) return 80;
  if ((' ' + n + ' ').find(' ' + s + ' ') != std::string::npos) return 60;
  if (every_word_in(s, n)) return 40;
  if (s.starts_with(n + ' ')) return 30;
  return 0;
}

}  // namespace tirnel::names
