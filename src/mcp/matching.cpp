#include "mcp/matching.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_set>

#include "text/text.h"
#include "text/utf8.h"

namespace tirnel::mcp {
namespace {

constexpr std::size_t kMostExcerpts = 3;
constexpr std::size_t kExcerptCharacters = 240;

bool contains(std::string_view haystack, std::string_view needle) {
  return ::memmem(haystack.data(), haystack.size(), needle.data(), needle.size()) != nullptr || needle.empty();
}

// The lines of `text` split at line feeds, a carriage return before a line feed dropped.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    const auto end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    auto line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
}

std::string excerpt_of(std::string_view candidate) {
  std::string without_bold;
  without_bold.reserve(candidate.size());
  for (std::size_t i = 0; i < candidate.size(); ++i) {
    if (candidate.compare(i, 2, "**") == 0) {
      ++i;
      continue;
    }
    without_bold += candidate[i];
  }
  std::string_view cleaned = text::trim(without_bold);
  while (!cleaned.empty() &&
         (cleaned.front() == ' ' || cleaned.front() == '#' || cleaned.front() == '*' || cleaned.front() == '-')) {
    cleaned.remove_prefix(1);
  }
  return std::string(text::first_characters(cleaned, kExcerptCharacters));
}

void add_excerpt(std::vector<std::string>& excerpts, std::string_view candidate, const std::string& first_word) {
  if (!contains(to_lower(candidate), first_word)) return;
  auto excerpt = excerpt_of(candidate);
  if (excerpt.empty() || std::find(excerpts.begin(), excerpts.end(), excerpt) != excerpts.end()) return;
  excerpts.push_back(std::move(excerpt));
}

std::string icu_lower(std::string_view text) {
  auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  std::string lower;
  unicode.toLower(icu::Locale::getRoot()).toUTF8String(lower);
  return lower;
}

// Writes the ASCII lower-case form of `count` bytes; false when some byte is not ASCII. One
// pass with no early exit, so that the compiler can work on many bytes at once.
bool ascii_lower(char* __restrict to, const char* __restrict from, std::size_t count) {
  unsigned char seen = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const auto c = static_cast<unsigned char>(from[i]);
    seen |= c;
    to[i] = static_cast<char>(c + (static_cast<unsigned char>(c - 'A') < 26 ? 'a' - 'A' : 0));
  }
  return seen < 0x80;
}

// Appends the lower-case form of `text`; ASCII text, by far the most common, without ICU.
void append_lower(std::string& out, std::string_view text) {
  const std::size_t start = out.size();
  out.resize(start + text.size());
  if (ascii_lower(out.data() + start, text.data(), text.size())) return;
  out.resize(start);
  out += icu_lower(text);
}


}  // namespace

std::string to_lower(std::string_view text) {
  std::string lower;
  append_lower(lower, text);
  return lower;
}

std::vector<std::string> query_words(const nlohmann::json& query) {
  // Each word once, in the order of its first appearance: a repeat asks nothing more of a
  // search, and each word looked for costs passes over the texts.
  std::vector<std::string> words;
  std::unordered_set<std::string> seen;
  if (!query.is_string()) return words;
  const auto& text = query.get_ref<const std::string&>();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int64_t>(text.size());
  std::int64_t offset = 0;
  std::int64_t word_start = 0;
  auto finish_word = [&](std::int64_t end) {
    if (end > word_start) {
      std::string word = to_lower(std::string_view(text).substr(static_cast<std::size_t>(word_start),
                                                                static_cast<std::size_t>(end - word_start)));
      if (seen.insert(word).second) words.push_back(std::move(word));
    }
  };
  while (offset < length) {
    const std::int64_t start = offset;
    UChar32 c;
    U8_NEXT(bytes, offset, length, c);
    if (c >= 0 && u_isUWhiteSpace(c)) {
      finish_word(start);
      word_start = offset;
    }
  }
  finish_word(length);
  return words;
}

std::string_view context_view(const nlohmann::json& context, const char* key) {
  if (!context.is_object()) return {};
  auto value = context.find(key);
  return value != context.end() && value->is_string() ? std::string_view(value->get_ref<const std::string&>())
                                                      : std::string_view();
}

std::string context_text(const notes::Note& note, const char* key) { return std::string(context_view(note.context, key)); }

std::optional<std::vector<std::string>> meeting_text(const MeetingTexts& meeting, const WordSet& words) {
  // Lower case is mapped part by part into one buffer per thread: the separators are
  // neither letters nor ignorable in case mapping, so no mapping reaches across them, and a
  // word, holding no white space, never spans two parts.
  thread_local std::string lower;
  lower.clear();
  for (auto part : {meeting.title, meeting.attendees, meeting.notes, meeting.typed}) {
    append_lower(lower, part);
    lower += '\n';
  }
  for (std::size_t i = 0; i < meeting.lines.size(); ++i) {
    if (i) lower += ' ';
    append_lower(lower, meeting.lines[i]);
  }
  const bool all_found = words.all_in(lower);
  constexpr std::size_t kKeptBuffer = std::size_t{4} << 20;
  if (lower.capacity() > kKeptBuffer) lower = std::string();
  if (!all_found) return std::nullopt;

  std::vector<std::string> excerpts;
  const auto& first_word = words.words().front();
  for (auto line : split_lines(meeting.notes)) {
    if (excerpts.size() == kMostExcerpts) return excerpts;
    add_excerpt(excerpts, line, first_word);
  }
  for (auto line : meeting.lines) {
    if (excerpts.size() == kMostExcerpts) return excerpts;
    add_excerpt(excerpts, line, first_word);
  }
  return excerpts;
}

std::optional<std::vector<std::string>> meeting_text(const notes::Note& note, const WordSet& words) {
  MeetingTexts texts{note.title, context_view(note.context, "attendees"), note.notes, context_view(note.context, "typed"), {}};
  texts.lines.reserve(note.lines.size());
  for (const auto& line : note.lines) texts.lines.emplace_back(line.text);
  return meeting_text(texts, words);
}

std::vector<std::string> action_items(const notes::Note& note) {
  static const char* const kSectionWords[] = {"next step", "action item", "follow-up", "to-do"};
  std::vector<std::string> items;
  bool in_section = false;
  for (auto raw : split_lines(note.notes)) {
    const auto line = text::trim(raw);
    if (line.size() > 2 && line.substr(0, 3) == "## ") {
      const auto heading = to_lower(line.substr(3));
      in_section = std::any_of(std::begin(kSectionWords), std::end(kSectionWords),
                               [&](const char* word) { return contains(heading, word); });
    } else if (in_section && line.size() >= 2 && (line.substr(0, 2) == "- " || line.substr(0, 2) == "* ")) {
      items.emplace_back(line.substr(2));
    }
  }
  return items;
}

}  // namespace tirnel::mcp
