#include "mcp/word_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace tirnel::mcp {
namespace {

bool naive_all_in(std::string_view text, const std::vector<std::string>& words) {
  return std::all_of(words.begin(), words.end(),
                     [&](const std::string& word) { return text.find(word) != std::string_view::npos; });
}

// Words that are prefixes, suffixes and middles of each other, bytes past ASCII among them.
TEST(WordSet, FindsWhatASearchForEachWordFinds) {
  std::mt19937 random(88);
  const std::string alphabet = "ab\xc3\xa9 ";
  auto some_text = [&](std::size_t most) {
    std::string text(std::uniform_int_distribution<std::size_t>(0, most)(random), ' ');
    for (char& c : text) c = alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)];
    return text;
  };
  for (int round = 0; round < 20'000; ++round) {
    const std::string text = some_text(40);
    std::vector<std::string> words;
    const std::size_t count = std::uniform_int_distribution<std::size_t>(1, 24)(random);
    while (words.size() < count) {
      std::string word = some_text(5);
      std::erase(word, ' ');
      if (!word.empty()) words.push_back(word);  // repeats too: a word may stand twice
    }
    const bool expected = naive_all_in(text, words);
    SCOPED_TRACE(fmt::format("\"{}\" in \"{}\"", fmt::join(words, " "), text));
    EXPECT_EQ(WordSet(words).all_in(text), expected);
    EXPECT_EQ(WordSet::with_automaton(words).all_in_one_pass(text), expected);
    EXPECT_EQ(WordSet::with_automaton(words).all_in(text), expected);
  }
}

// A text whose words stand only at its end spends the passes the words may take alone within a
// few words: the automaton, built then, finds the rest, and a word missing as well.
TEST(WordSet, WordsPastTheirPassesAreFoundInOne) {
  std::string text(1'600'000, 'x');
  std::vector<std::string> words;
  for (int i = 0; i < 20'000; ++i) {
    words.push_back(fmt::format("w{:05}", i));
    text += ' ' + words.back();
  }
  EXPECT_TRUE(WordSet(words).all_in(text));
  words.push_back("absent");
  EXPECT_FALSE(WordSet(words).all_in(text));
  words.back() = "w19999 w";  // the text's end, past its last word
  EXPECT_FALSE(WordSet(words).all_in(text));
  words.back() = "x w00000";
  EXPECT_TRUE(WordSet(words).all_in(text));

  EXPECT_TRUE(WordSet({"xx", "w00007"}).all_in(text));
  EXPECT_FALSE(WordSet({"xx", "w20000"}).all_in(text));
  EXPECT_TRUE(WordSet().all_in(text));
  EXPECT_TRUE(WordSet::with_automaton({}).all_in_one_pass(""));
  EXPECT_FALSE(WordSet::with_automaton({"x"}).all_in_one_pass(""));
}

// The cost of a search counted in the bytes it reads, not in time: many words, each at the
// text's end, read the text a bounded number of times, where a search for each word alone
// would read it once per word.
TEST(WordSet, ManyWordsReadTheTextABoundedNumberOfTimes) {
  std::string text(200'000, 'x');
  std::vector<std::string> words;
  for (int i = 0; i < 2'000; ++i) {
    words.push_back(fmt::format("w{:04}", i));
    text += ' ' + words.back();
  }
  const std::size_t most = (WordSet::kPassesAlone + 2) * text.size();
  for (const bool present : {true, false}) {
    if (!present) words.back() = "absent";
    const WordSet::Search search = WordSet(words).search(text);
    EXPECT_EQ(search.all_in, present);
    EXPECT_LE(search.bytes_read, most) << "passes: " << search.bytes_read / text.size();
  }
  // A few words are each looked for on their own, at the cost of reading up to them.
  const WordSet::Search few = WordSet({"w0000", "w0001"}).search(text);
  EXPECT_TRUE(few.all_in);
  EXPECT_LE(few.bytes_read, 2 * text.size());
}

}  // namespace
}  // namespace tirnel::mcp
