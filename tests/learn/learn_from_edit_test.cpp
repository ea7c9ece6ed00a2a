// What one edit of a pasted dictation teaches, and the word measures behind it.

#include "learn/learn_from_edit.h"

#include <gmock/gmock.h>

#include <set>
#include <string>
#include <vector>

#include "learn/words.h"

namespace tirnel::learn {
namespace {

using ::testing::ElementsAre;
using Words = std::vector<std::string>;

TEST(Words, SplitAtSpacesQuotesAndPunctuationAndTrimmed) {
  EXPECT_EQ(words_of(" \"Hi,\" said (Zoë)... don't-stop [now]?yes; *bold* a:b\tc\n"),
            (Words{"Hi", "said", "Zoë", "don't-stop", "now", "yes", "bold", "a", "b", "c"}));
  EXPECT_EQ(words_of("--- !!! "), Words{});
}

TEST(Words, OverlapIgnoresCaseAndCountsDuplicates) {
  EXPECT_DOUBLE_EQ(word_overlap({}, "anything"), 0);
  EXPECT_DOUBLE_EQ(word_overlap({"ÉCOLE", "the", "the", "gone"}, "The école."), 0.75);
  EXPECT_DOUBLE_EQ(word_overlap({"meet"}, "meeting"), 0);  // whole words only
}

TEST(Words, SimilarityIsOneMinusTheShareOfEdits) {
  EXPECT_DOUBLE_EQ(word_similarity("", ""), 1);
  EXPECT_DOUBLE_EQ(word_similarity("jon", "John"), 0.75);
  EXPECT_DOUBLE_EQ(word_similarity("jon", "Jonathan"), 0.375);
  EXPECT_DOUBLE_EQ(word_similarity("iphone", "iPhone"), 1);
  EXPECT_NEAR(word_similarity("recieve", "receive"), 5.0 / 7, 1e-12);
  EXPECT_DOUBLE_EQ(word_similarity("café", "cafe"), 0.75);  // characters, not bytes
  EXPECT_DOUBLE_EQ(word_similarity("abc", ""), 0);
}

TEST(LearnFromEdit, CorrectedWords) {
  struct Case {
    const char* pasted;
    const char* edited;
    Words learned;
  };
  const Case cases[] = {
      {"meet with jon tomorrow", "meet with John tomorrow", {"John"}},
      {"meet with jon tomorrow", "meet with Jonathan tomorrow", {}},  // too far from "jon"
      {"my new iphone works", "my new iPhone works", {"iPhone"}},     // case only
      {"I will recieve it", "I will receive it", {"receive"}},       // long lower-case word
      {"I dont know", "I don't know", {}},                            // a contraction
      {"I helo you", "I hello you", {}},                              // an everyday word
      {"the thimg works", "the thing works", {}},
      {"meet with jon tomorrow", "meet with jon Smith tomorrow", {}},  // nothing was replaced
      {"call bob now", "call Bob now", {"Bob"}},
      {"the b2 plan", "the B2 plan", {"B2"}},
      {"call 7 now", "call 8 now", {}},          // no letter
      {"a x b", "a X b", {}},                    // one character
      {"visit paris soon", "visit tokyo soon", {}},  // lower case and not alike
  };
  for (const Case& c : cases) {
    std::set<std::string> learned;
    const Lessons lessons = learn_from_edit({c.pasted, "docs", c.pasted}, c.edited, learned);
    EXPECT_EQ(lessons.words, c.learned) << c.pasted << " -> " << c.edited;
  }
}

TEST(LearnFromEdit, PartnerIsTheMostAlikeRemovedWord) {
  std::set<std::string> learned;
  // "Kate" is alike "kat" (0.75) but not "jonas"; replacing both keeps the best partner.
  EXPECT_THAT(learn_from_edit({"ask jonas and kat", "docs", "ask jonas and kat"}, "ask Jon and Kate", learned).words,
              ElementsAre("Jon", "Kate"));
}

TEST(LearnFromEdit, OnlyTheWordsOfTheDictationCountAsReplaced) {
  // "Acme" replaced a word the field held before, but not one the user dictated.
  std::set<std::string> learned;
  EXPECT_TRUE(learn_from_edit({"thanks", "docs", "acne report: thanks"}, "Acme report: thanks", learned).words.empty());
}

TEST(LearnFromEdit, NothingIsLearnedTwiceInOneWatch) {
  const WatchContext watch{"meet with jon tomorrow!", "docs", "meet with jon tomorrow!"};
  std::set<std::string> learned;
  const Lessons first = learn_from_edit(watch, "meet with John tomorrow", learned);
  EXPECT_EQ(first.words, Words{"John"});
  ASSERT_EQ(first.habits.size(), 1u);
  EXPECT_EQ(first.habits[0].kind, "no_exclamations");
  EXPECT_EQ(learned, (std::set<std::string>{"john", settings::rule_key(first.habits[0])}));

  // A later edit sees the same changes against the field as first read, and one more.
  const Lessons second = learn_from_edit(watch, "meet with JOHN and Eve tomorrow", learned);
  EXPECT_TRUE(second.words.empty()) << "JOHN is the learned word in other case";
  EXPECT_TRUE(second.habits.empty());
}

TEST(DedupeHabits, DropsKnownKeysAndRemembersNewOnes) {
  std::set<std::string> learned{"chat|prefer|okay|ok"};
  const std::vector<settings::Rule> kept =
      dedupe_habits({{"chat", "prefer", "okay", "ok"}, {"chat", "no_exclamations", "", ""}}, learned);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].kind, "no_exclamations");
  EXPECT_TRUE(learned.contains("chat|no_exclamations||"));
}

}  // namespace
}  // namespace tirnel::learn
