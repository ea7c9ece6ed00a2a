#pragma once
// What one edit of a pasted dictation teaches: the words the user corrected into a spelling
// of their own, and the writing habits it shows. Always compared with the field as it was
// before any edit, so a word or habit already learned in the same watch is passed over.

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "settings/rule.h"

namespace tirnel::learn {

struct WatchContext {
  std::string pasted;    // the dictation as pasted
  std::string category;  // style category of the target application
  std::string before;    // the field as first read after the paste
};

struct Lessons {
  std::vector<std::string> words;  // as the user wrote them, in the order found
  std::vector<settings::Rule> habits;
};

// The pasted words, in their order, that were in the field before and are gone after.
std::vector<std::string> collect_pairs(const std::vector<std::string>& pasted_words,
                                       const std::set<std::string>& before, const std::set<std::string>& after);

// `candidates` whose habit key is not yet in `learned`; their keys join it.
std::vector<settings::Rule> dedupe_habits(std::vector<settings::Rule> candidates, std::set<std::string>& learned);

// One learning step from the field's `edited` text. `learned` holds the lower-cased words
// and habit keys this watch has learned so far and gains the new ones.
Lessons learn_from_edit(const WatchContext& watch, std::string_view edited, std::set<std::string>& learned);

}  // namespace tirnel::learn
