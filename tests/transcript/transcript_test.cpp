// The text rules of transcripts: addressing the program, instructions, edit commands,
// cleanup cues and the joining blank.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "names/normalize_name.h"
#include "pipeline/snippets.h"
#include "text/characters.h"
#include "transcript/cleanup.h"
#include "transcript/edit_command.h"
#include "transcript/instruction.h"
#include "transcript/product_name.h"
#include "transcript/spacing.h"
#include "transcript/words.h"

namespace tirnel::transcript {
namespace {

using Split = std::optional<InstructionSplit>;

TEST(MentionsProductName, AnyFormAnywhereAfterUnicodeLowering) {
  struct Case {
    const char* text;
    bool mentioned;
  };
  const Case cases[] = {
      {"Ask TIRNEL", true},          {"tyr-nel, go", true},      {"Tir Nel", true},
      {"Tirnelson was here", true},  // no boundaries needed here
      {"Tyrnall", true},             {"tirn el", false},          {"Turnel", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(mentions_product_name(c.text), c.mentioned) << c.text;
}

TEST(SplitInstruction, SampleSentences) {
  struct Case {
    const char* text;
    Split split;
  };
  const Case cases[] = {
      {"Please send the report. Tirnel, make it shorter.", InstructionSplit{"Please send the report.", "make it shorter"}},
      {"Tirnel, make it shorter", std::nullopt},
      {"Some notes. Tyrnel, make it shorter", InstructionSplit{"Some notes.", "make it shorter"}},
      {"Some notes. TIR NEL, make it shorter", InstructionSplit{"Some notes.", "make it shorter"}},
      {"Some notes. tyr-nel: fix the typos", InstructionSplit{"Some notes.", "fix the typos"}},
      {"Some notes. Tirnelson, make it shorter", std::nullopt},
      {"Ask Tirnel about it. Tirnel, summarize", InstructionSplit{"Ask Tirnel about it.", "summarize"}},
      {"Notes for Monday hey Tirnel, format as a list", InstructionSplit{"Notes for Monday", "format as a list"}},
      {"Notes for they Tirnel, format as a list", InstructionSplit{"Notes for they", "format as a list"}},
      {"We use Tirnel as a tool", std::nullopt},
      {"Here it is. Tirnel, as bullet points", InstructionSplit{"Here it is.", "as bullet points"}},
      {"Done. Tirnel turned this into a table", InstructionSplit{"Done.", "turn this into a table"}},
      {"Done. Tirnel turned it into a short little list of things", std::nullopt},
      {"Done Tirnel turned this into a table", std::nullopt},  // not after a sentence
      {"Thanks, Tirnel is great", std::nullopt},
      {"Draft: hello - Tirnel - rewrite it!", InstructionSplit{"Draft: hello", "rewrite it"}},
      {"Reply soon, Tirnel, and then please can you make it shorter?",
       InstructionSplit{"Reply soon", "make it shorter"}},
      {"Reply soon. Tirnel, android make it shorter", std::nullopt},  // "and" must end its word
      {"Text. Tirnel, Translate it to French", InstructionSplit{"Text.", "Translate it to French"}},
      {"Grüße an Anna. Tirnel, übersetze das", std::nullopt},
      {"Notes. Tirnel, please.", std::nullopt},  // no instruction left
  };
  for (const Case& c : cases) EXPECT_EQ(split_instruction(c.text), c.split) << c.text;
}

TEST(SplitInstruction, ThirtyWordsAtMost) {
  auto with_words = [](int count) {
    std::string text = "Here it is. Tirnel, make";
    for (int i = 1; i < count; ++i) text += " it";
    return text;
  };
  ASSERT_TRUE(split_instruction(with_words(30)).has_value());
  EXPECT_EQ(text::split_white_space(split_instruction(with_words(30))->instruction).size(), 30u);
  EXPECT_FALSE(split_instruction(with_words(31)).has_value());
}

TEST(SplitInstruction, CutsFallOnCharacterBoundaries) {
  // Non-ASCII letters around the cut keep all their bytes on their side.
  const Split split = split_instruction("Café é. Tirnel, make it “shorter”…");
  ASSERT_TRUE(split);
  EXPECT_EQ(split->dictation, "Café é.");
  EXPECT_EQ(split->instruction, "make it “shorter”…");
  // A name form glued to a multi-byte letter still stands alone: only ASCII letters join it.
  EXPECT_EQ(split_instruction("Voilà.éTirnel, make it shorter"),
            (InstructionSplit{"Voilà.é", "make it shorter"}));
}

TEST(BuildInstruction, AddsTheTranslation) {
  EXPECT_EQ(build_instruction("Hello there", "German"), (InstructionSplit{"Hello there", "translate into German"}));
  EXPECT_EQ(build_instruction("Hi. Tirnel, make it shorter", " German "),
            (InstructionSplit{"Hi.", "make it shorter. Write the result in German"}));
  EXPECT_EQ(build_instruction("Hi. Tirnel, make it shorter", "   "), (InstructionSplit{"Hi.", "make it shorter"}));
  EXPECT_EQ(build_instruction("Hello there", ""), std::nullopt);
}

TEST(MatchEditCommand, PhrasesWithAndWithoutTheName) {
  struct Case {
    const char* text;
    std::optional<EditCommand> command;
  };
  const Case cases[] = {
      {"Undo that!", EditCommand::Undo},
      {"Tirnel, new line.", EditCommand::NewLine},
      {"Tirnel undo", EditCommand::Undo},
      {"tirnel", std::nullopt},
      {"please undo that", std::nullopt},
      {"  Scratch   that ", EditCommand::DeleteThat},
      {"delete the last word", EditCommand::DeleteLastWord},
      {"Go to the beginning.", EditCommand::GoToStart},
      {"jump to the end", EditCommand::GoToEnd},
      {"select everything", EditCommand::SelectAll},
      {"next paragraph", EditCommand::NewParagraph},
      {"copy this", EditCommand::CopyThat},
      {"redo", EditCommand::Redo},
      {"select this", EditCommand::SelectThat},
      {"Tyrnel, undo", std::nullopt},  // only the name itself is dropped
      {"undo that's", std::nullopt},   // the apostrophe stays in the word
      {"UNDO", EditCommand::Undo},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(match_edit_command(c.text), c.command) << c.text;
}

TEST(NeedsCleanup, Cues) {
  struct Case {
    const char* text;
    bool needed;
  };
  const Case cases[] = {
      {"Send it to Anna today", false},
      {"Send it, um, today", true},
      {"It works. So we ship", true},
      {"It works. so we ship", false},  // capitalised as written only
      {"It works! Because, we ship", true},
      {"the the report", true},
      {"The the report", true},  // compared after lower-casing
      {"I mean the other one", true},
      {"it was kind of fine", true},
      {"add a question mark", true},
      {"Actually fine", true},
      {"Fine, period.", true},
      {"one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen", false},
      {"one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen sixteen", true},
      {"don't don’t", false},
      {"— — dash only", false},  // marks alone are no words
  };
  for (const Case& c : cases) EXPECT_EQ(needs_cleanup(c.text), c.needed) << c.text;
}

TEST(NeedsSpace, JoiningBlank) {
  struct Case {
    char32_t prev;
    const char* next;
    bool space;
  };
  const Case cases[] = {
      {U'你', "好", false},      {U'a', "。", false},        {U'x', " next", false},
      {U' ', "next", false},     {U'.', "Next", true},        {U'x', "(see", true},
      {U'x', "“quoted”", true},  {U'9', "apples", true},      {U'x', ".", false},
      {U')', "and", true},       {U'’', "and", true},         {U'-', "and", false},
      {U'a', "", false},         {U'ก', "and", false},        {U'a', "ｱ", false},
      {U'é', "über", true},      {U',', "‘tis", true},        {U'\u00a0', "a", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(needs_space(c.prev, c.next), c.space) << static_cast<std::uint32_t>(c.prev) << " " << c.next;
  }
}

TEST(KeepLetters, AsciiLettersOnly) {
  EXPECT_EQ(keep_letters("Turned,"), "Turned");
  EXPECT_EQ(keep_letters("ïnto2"), "nto");
  EXPECT_EQ(keep_letters("..."), "");
}

TEST(CharacterMaps, WhatEachKeepsAndLowers) {
  struct Case {
    const char* text;
    const char* words;     // transcript::normalize_words
    const char* snippets;  // pipeline::normalize_for_match
    const char* names;     // names::normalize_name
  };
  const Case cases[] = {
      {"Don't STOP!", "don't stop", "don t stop", "Don t STOP"},
      {"Ärger_über-3½", "Ärger über 3½", "Ärger über 3½", "Ärger über 3½"},
      {"  a\u00a0\u2003b  ", "a b", "a b", "a b"},
      {"日本語。テスト", "日本語 テスト", "日本語 テスト", "日本語 テスト"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text::matching_key(c.text, normalize_words), c.words) << c.text;
    EXPECT_EQ(text::matching_key(c.text, pipeline::normalize_for_match), c.snippets) << c.text;
    EXPECT_EQ(text::matching_key(c.text, names::normalize_name), c.names) << c.text;
  }
}

}  // namespace
}  // namespace tirnel::transcript
