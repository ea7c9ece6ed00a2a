/*
 * Answers yes-or-no questions about window titles, app names and link schemes, keeping no state
 * between calls. A target is lower-cased, cleaned and cut down to one key word, which is then
 * searched for in the lower-cased app name. The check of the window in front is that same test
 * with the foreground app's name filled in.
 */
#include "task/window_checks.h"

#include <algorithm>
#include <vector>

#include "paste/foreground.h"
#include "platform/scheme_handlers.h"
#include "text/characters.h"
#include "text/text.h"

namespace tirnel::task {

std::string clean_text(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const text::Character c = text::character_at(text, at);
    if (c.value == U' ' || c.value == U'.' || text::is_alphanumeric(c.value)) out.append(text.substr(at, c.length));
    at += c.length;
  }
  return out;
}

bool is_blank_page(std::string_view title) {
  const std::string lowered = text::to_lower(text::trim(title));
  return lowered.empty() || lowered.starts_with("untitled") || lowered.starts_with("new tab") ||
         lowered.starts_with("about:blank");
}

bool target_matches_app(std::string_view target, std::string_view app_name) {
  const std::string cleaned = clean_text(text::to_lower(target));
  // The whole cleaned target stands in when no piece reaches three bytes: "ms word" skips "ms" and
  // looks for "word", while "tv" is looked for as it is.
  std::string key = cleaned;
  std::size_t start = 0;
  while (start <= cleaned.size()) {
    const std::size_t end = std::min(cleaned.find_first_of(" .", start), cleaned.size());
    if (end - start >= 3) {
      key = cleaned.substr(start, end - start);
      break;
    }
    start = end + 1;
  }
  return !key.empty() && text::to_lower(app_name).find(key) != std::string::npos;
}

bool is_target_in_front(std::string_view target) { return target_matches_app(target, paste::foreground_app_name()); }

bool app_for_scheme(std::string_view scheme) {
  // all_of holds for an empty range, so the empty scheme needs its own refusal.
  if (scheme.empty()) return false;
  const bool usable = std::all_of(scheme.begin(), scheme.end(), [](char c) {
    return text::is_ascii_alphanumeric(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
  return usable && platform::scheme_handlers().has_handler(scheme);
}

}  // namespace tirnel::task
