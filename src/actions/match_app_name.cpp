#include "actions/match_app_name.h"

#include <algorithm>
#include <set>

#include "actions/normalize_name.h"
#include "text/characters.h"
#include "text/utf8.h"

namespace tirnel::actions {

std::string normalize_text(std::string_view text) {
  return text::matching_key(text::to_lower(text), normalize_name);
}

std::uint32_t match_app_name(std::string_view name, std::string_view spoken) {
  const std::string n = normalize_text(name);
  const std::string s = normalize_text(spoken);
  if (s.empty() || n.find("uninstall") != std::string::npos) return 0;
  if (text::count_characters(s) <= 2) return n == s ? 100 : 0;
  if (n == s) return 100;
  if (n.starts_with(s + ' ')) return 80;
  if ((' ' + n + ' ').find(' ' + s + ' ') != std::string::npos) return 60;
  const auto name_words = text::split_white_space(n);
  const std::set<std::string_view> words(name_words.begin(), name_words.end());
  const auto spoken_words = text::split_white_space(s);
  if (std::all_of(spoken_words.begin(), spoken_words.end(), [&](std::string_view w) { return words.contains(w); }))
    return 40;
  if (s.starts_with(n + ' ')) return 30;
  return 0;
}

}  // namespace tirnel::actions
