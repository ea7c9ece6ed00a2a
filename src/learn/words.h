#pragma once
// The words of a field's text and how alike two texts or two words are: what the learning
// watcher uses to tell whether the dictation is still in the field and which word the user
// corrected into which.

#include <string>
#include <string_view>
#include <vector>

namespace tirnel::learn {

// Split at white space, the double quotation mark and ! ( ) , . : ; ? [ ], each piece trimmed
// of everything but letters and numbers at both ends; no empty pieces; case kept.
std::vector<std::string> words_of(std::string_view text);

// The share of `words` (duplicates counted each time) found in `text`'s words, ignoring
// case; 0 with no words.
double word_overlap(const std::vector<std::string>& words, std::string_view text);

// 1 − the Levenshtein distance of the lower-cased words over the longer length, in
// characters; two empty words are alike.
double word_similarity(std::string_view a, std::string_view b);

// Everyday words that are never learned when written in lower case.
bool is_common_word(std::string_view word);

}  // namespace tirnel::learn
