/*
 * Decides from word patterns alone whether a transcript needs further formatting. The text is
 * split once into raw words, which keep their marks and capitals for the sentence test, and into
 * normalized words for the length, cue and repetition tests. The first test that holds settles the
 * answer; text that passes them all, empty text included, needs no cleanup.
 */
#include "transcript/cleanup.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "text/characters.h"
#include "transcript/words.h"

namespace tirnel::transcript {
namespace {

constexpr std::size_t kLongDictationWords = 16;

constexpr std::array<std::string_view, 5> kConjunctions = {"So", "Or", "And", "But", "Because"};

// Compared with normalized words, so entries must be lower-case and without marks at the ends.
constexpr std::array<std::string_view, 16> kSingleCues = {
    // fillers
    "um", "uh", "umm", "uhh", "uhm", "erm", "hmm",
    // self-corrections
    "sorry", "rather", "actually", "correction",
    // spoken punctuation and lists
    "comma", "colon", "semicolon", "period", "bullet"};

constexpr std::array<std::string_view, 16> kTwoWordCues = {
    // self-corrections
    "i mean", "i meant", "no wait", "wait no", "scratch that",
    // fillers
    "sort of", "kind of", "you know",
    // spoken punctuation and layout
    "new line", "next line", "new paragraph", "question mark", "exclamation mark", "exclamation point",
    // spoken lists
    "first of", "number one"};

bool is_word_character(char32_t c) { return text::is_alphanumeric(c) || c == U'\''; }

std::vector<std::string> normalized_words(const std::vector<std::string_view>& raw) {
  std::vector<std::string> words;
  for (std::string_view word : raw) {
    const auto is_mark = [](char32_t c) { return !is_word_character(c); };
    std::string_view core = text::drop_end_while(text::drop_start_while(word, is_mark), is_mark);
    // "(Um," becomes "um", while the apostrophe in "don't" stays. A piece of marks alone vanishes,
    // so the words around a lone dash become neighbours in the pair tests.
    if (!core.empty()) words.push_back(text::to_lower(core));
  }
  return words;
}

bool opens_with_conjunction(const std::vector<std::string_view>& raw) {
  for (std::size_t i = 0; i + 1 < raw.size(); ++i) {
    const char end = raw[i].back();
    // Only a word after a sentence mark is tested: "Fine. So we go" counts, but a "So" that opens
    // the whole text does not.
    if ((end == '.' || end == '!' || end == '?') && is_one_of(text::drop_end_while(raw[i + 1], [](char32_t c) { return !text::is_alphanumeric(c); }),
                  kConjunctions)) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool needs_cleanup(std::string_view text) {
  const std::vector<std::string_view> raw = text::split_white_space(text);
  const std::vector<std::string> words = normalized_words(raw);
  if (words.size() >= kLongDictationWords) return true;
  if (opens_with_conjunction(raw)) return true;
  if (std::ranges::any_of(words, [](const std::string& word) { return is_one_of(word, kSingleCues); })) return true;
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    // Case and marks are already gone, so "The the" counts as a repetition, and so does a correct
    // "had had".
    if (words[i] == words[i + 1]) return true;
  }
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    // Each word is paired with the next one, so a cue is also found in the middle of a text:
    // "first of all" matches through "first of".
    if (is_one_of(words[i] + ' ' + words[i + 1], kTwoWordCues)) return true;
  }
  return false;
}

}  // namespace tirnel::transcript
