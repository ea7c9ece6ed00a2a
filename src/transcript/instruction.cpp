/*
 * Splits a transcript into the words to keep and an instruction on how to treat them, with the
 * product name as the divider. The last stand-alone name is located in a lower-cased copy; the
 * text before it becomes the dictation, and the text after it, freed of polite openings, the
 * instruction. The instruction counts only if its first word is a known verb and the name does not
 * look like part of a sentence. A target language, when given, is then added, or makes an
 * instruction by itself.
 */
#include "transcript/instruction.h"

#include <algorithm>
#include <array>
#include <vector>

#include <fmt/format.h>

#include "text/characters.h"
#include "text/text.h"
#include "transcript/product_name.h"
#include "transcript/words.h"

namespace tirnel::transcript {
namespace {

constexpr std::array<std::string_view, 7> kPolitePrefixes = {"please", "can you", "could you", "would you",
                                                             "and",    "then",    "now"};

constexpr std::array<std::string_view, 43> kInstructionVerbs = {
    "format",  "reformat",  "make",      "turn",     "translate", "rewrite",  "write",     "convert",  "summarize",
    "summarise", "shorten", "expand",    "lengthen", "change",    "put",      "use",       "add",      "remove",
    "fix",     "polish",    "clean",     "draft",    "list",      "bullet",   "organize",  "organise", "simplify",
    "tighten", "reply",     "respond",   "as",       "in",        "into",     "rephrase",  "improve",  "proofread",
    "structure", "number",  "title",     "capitalize", "lowercase", "uppercase", "fill"};

// These words are instruction verbs too, so they count as an instruction only when the name
// follows a finished sentence: "Milk and eggs. Tirnel, as a list" does, "we use Tirnel as our
// tool" does not.
constexpr std::array<std::string_view, 4> kNameInSentence = {"into", "use", "as", "in"};

constexpr std::size_t kMostInstructionWords = 30;

bool is_ascii_alphanumeric_byte(char c) { return text::is_ascii_alphanumeric(static_cast<unsigned char>(c)); }

// The boundaries of an occurrence: neither neighbour is an ASCII letter or digit. A byte
// test is exact here, since every byte of a longer sequence is outside ASCII.
bool stands_alone(std::string_view text, std::size_t start, std::size_t end) {
  if (start > 0 && is_ascii_alphanumeric_byte(text[start - 1])) return false;
  return end >= text.size() || !is_ascii_alphanumeric_byte(text[end]);
}

struct Occurrence {
  std::size_t start = 0;
  std::size_t end = 0;
};

// The stand-alone name form that starts last; at one start the form earlier in the list.
std::optional<Occurrence> last_name(std::string_view lower) {
  std::optional<Occurrence> last;
  for (std::string_view form : product_name_forms) {
    // The search moves on by one byte, not by the whole form, so overlapping occurrences are seen
    // as well.
    for (std::size_t at = lower.find(form); at != std::string_view::npos; at = lower.find(form, at + 1)) {
      if (!stands_alone(lower, at, at + form.size())) continue;
      // The strict comparison lets the form earlier in the list win when two start at the same
      // byte.
      if (!last || at > last->start) last = Occurrence{at, at + form.size()};
    }
  }
  return last;
}

bool is_char_of(char32_t c, std::u32string_view set) { return set.find(c) != std::u32string_view::npos; }

// A "hey" right before the name belongs to the address, not to the dictation.
std::size_t start_with_greeting(std::string_view lower, std::size_t name_start) {
  const std::string_view before =
      text::drop_end_while(lower.substr(0, name_start), [](char32_t c) { return text::is_white_space(c) || c == U','; });
  if (!before.ends_with("hey")) return name_start;
  const std::size_t hey = before.size() - 3;
  // The "hey" must be a word of its own: in "they tirnel" a "t" stands before it, so the dictation
  // keeps "they".
  if (hey == 0 || !is_ascii_alphanumeric_byte(before[hey - 1])) return hey;
  return name_start;
}

std::string_view without_polite_prefixes(std::string_view candidate) {
  // Runs until no prefix fits, so "please can you now format this" comes down to "format this".
  // Each round shortens the candidate, so the loop ends.
  for (bool removed = true; removed;) {
    removed = false;
    const std::string lower = text::ascii_lower(candidate);
    for (std::string_view prefix : kPolitePrefixes) {
      if (!lower.starts_with(prefix)) continue;
      // The prefix must end at a word boundary, or "and" would be cut from "android".
      if (lower.size() > prefix.size() && text::is_alphanumeric(text::character_at(lower, prefix.size()).value)) {
        continue;
      }
      candidate = text::drop_start_while(candidate.substr(prefix.size()),
                             [](char32_t c) { return text::is_white_space(c) || c == U','; });
      removed = true;
      break;
    }
  }
  return candidate;
}

std::string first_word_key(std::string_view word) { return keep_letters(text::to_lower(word)); }

std::string joined(const std::vector<std::string_view>& words, std::size_t from) {
  std::string out;
  for (std::size_t i = from; i < words.size(); ++i) {
    if (!out.empty()) out += ' ';
    out += words[i];
  }
  return out;
}

}  // namespace

std::optional<InstructionSplit> split_instruction(std::string_view text) {
  // Only ASCII letters are lowered, which keeps the byte length, so offsets found in `lower` are
  // valid in `text`. Full Unicode lower-casing could shift them.
  const std::string lower = text::ascii_lower(text);
  const std::optional<Occurrence> name = last_name(lower);
  if (!name) return std::nullopt;
  const std::size_t start = start_with_greeting(lower, name->start);

  const std::string_view before = text.substr(0, start);
  // Marks that led up to the name go, but a closing ".", "!" or "?" belongs to the dictation. In
  // "Buy milk, hey Tirnel, please make it a list." the dictation is "Buy milk" and the instruction
  // "make it a list".
  const std::string dictation(text::trim(
      text::drop_end_while(before, [](char32_t c) { return text::is_white_space(c) || is_char_of(c, U",;:-"); })));

  std::string_view candidate = text::trim(text::drop_start_while(
      text.substr(name->end), [](char32_t c) { return text::is_white_space(c) || is_char_of(c, U",.:;!-"); }));
  candidate = without_polite_prefixes(candidate);
  const std::string instruction(
      text::trim(text::drop_end_while(candidate, [](char32_t c) { return is_char_of(c, U".!?"); })));

  const std::vector<std::string_view> words = text::split_white_space(instruction);
  // Both halves must hold something, so a text that opens with the name is not split. From here on
  // words[0] exists.
  if (dictation.empty() || words.empty() || words.size() > kMostInstructionWords) return std::nullopt;

  // Looks at the text before the greeting, so in "Done. Hey Tirnel" the full stop still counts.
  const std::string_view sentence = text::trim_end(before);
  const bool after_sentence = !sentence.empty() && is_char_of(static_cast<unsigned char>(sentence.back()), U".!?");
  const std::string first = first_word_key(words[0]);

  // "turn this into ..." is often heard as "turned this into ...".
  if (after_sentence && first == "turned" && words.size() >= 3 && words.size() <= 8) {
    // At least three words are present here, so words[1] and words[2] exist. "Turned" is not among
    // the verbs and would be refused below; "turned this into a list" becomes "turn this into a
    // list".
    const std::string second = first_word_key(words[1]);
    if ((second == "this" || second == "it") && first_word_key(words[2]) == "into") {
      return InstructionSplit{dictation, "turn " + joined(words, 1)};
    }
  }
  // "we use Tirnel as our tool": the name is part of the sentence.
  if (!after_sentence && is_one_of(first, kNameInSentence)) return std::nullopt;
  // Catches remarks about the product: after "Tirnel is great" the first word is "is", and the
  // text stays whole.
  if (!is_one_of(first, kInstructionVerbs)) return std::nullopt;
  return InstructionSplit{dictation, instruction};
}

std::optional<InstructionSplit> build_instruction(std::string_view text, std::string_view translate_to) {
  std::optional<InstructionSplit> split = split_instruction(text);
  const std::string_view language = text::trim(translate_to);
  if (language.empty()) return split;
  // Without a split the whole text, untrimmed, is the dictation and translating it the only
  // instruction.
  if (!split) return InstructionSplit{std::string(text), fmt::format("translate into {}", language)};
  // split_instruction has removed closing marks, so the full stop is not doubled: "make it a list"
  // with "French" gives "make it a list. Write the result in French".
  split->instruction = fmt::format("{}. Write the result in {}", split->instruction, language);
  return split;
}

}  // namespace tirnel::transcript
