#include "local/tokenizer.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "support/process_log.h"
#include "support/temp_dir.h"

namespace tirnel::local {
namespace {

// The multilingual Whisper vocabulary with Whisper's special tokens (fixtures/make_fixtures.py).
const Tokenizer& whisper() {
  static const Tokenizer tokenizer = [] {
    auto loaded = Tokenizer::load(std::string(TIRNEL_TEST_SOURCE_DIR) + "/local/fixtures/whisper_tokenizer.json");
    if (!loaded) throw std::runtime_error(loaded.error());
    return std::move(loaded.value());
  }();
  return tokenizer;
}

TEST(Tokenizer, FindsWhispersSpecialTokensByText) {
  struct Case {
    const char* text;
    TokenId id;
  };
  for (const Case& c : {Case{"<|endoftext|>", 50257}, Case{"<|startoftranscript|>", 50258}, Case{"<|en|>", 50259},
                        Case{"<|zh|>", 50260}, Case{"<|haw|>", 50352}, Case{"<|su|>", 50357},
                        Case{"<|translate|>", 50358}, Case{"<|transcribe|>", 50359}, Case{"<|startoflm|>", 50360},
                        Case{"<|startofprev|>", 50361}, Case{"<|nocaptions|>", 50362},
                        Case{"<|notimestamps|>", 50363}, Case{"<|0.00|>", 50364}, Case{"<|30.00|>", 51864},
                        Case{"ĠHello", 2425}}) {
    const auto id = special_token(whisper(), c.text);
    ASSERT_TRUE(id.ok()) << c.text;
    EXPECT_EQ(*id, c.id) << c.text;
  }
}

TEST(Tokenizer, NamesATokenItDoesNotKnow) {
  EXPECT_FALSE(whisper().find("<|nospeech|>").has_value());
  const auto id = special_token(whisper(), "<|nospeech|>");
  ASSERT_FALSE(id.ok());
  EXPECT_EQ(id.error(), "missing token <|nospeech|>");
}

TEST(Tokenizer, DecodesIdsToText) {
  struct Case {
    std::vector<TokenId> ids;
    std::string text;
  };
  const Case cases[] = {
      {{2425, 11, 1002}, " Hello, world"},
      {{50258, 50259, 50359, 50363, 2425, 50257}, " Hello"},  // special tokens left out
      {{2606, 774, 526}, " Grüé"},                            // two-byte letters as one token each
      {{18413, 31375}, "東京"},
      {{28907, 246}, "龘"},             // one character cut across two tokens
      {{162, 251, 109}, "東"},           // one character, one token per byte
      {{28907}, "\xEF\xBF\xBD"},         // a cut character without its end becomes U+FFFD
      {{220, 220, 2425}, "   Hello"},
      {{}, ""},
  };
  for (const Case& c : cases) {
    const auto text = whisper().decode(c.ids);
    ASSERT_TRUE(text.ok()) << text.error();
    EXPECT_EQ(*text, c.text);
  }
}

TEST(Tokenizer, KeepsSpecialTokensWhenAsked) {
  const std::vector<TokenId> ids{50258, 50259, 2425, 50257};
  const auto text = whisper().decode(ids, false);
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(*text, "<|startoftranscript|><|en|> Hello<|endoftext|>");
}

TEST(Tokenizer, RefusesAnIdItDoesNotHave) {
  const std::vector<TokenId> ids{2425, 51865};
  const auto text = whisper().decode(ids);
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error(), "The tokenizer has no token with id 51865.");
}

TEST(Tokenizer, EncodesTextAndDecodesItBack) {
  struct Case {
    const char* text;
    std::vector<TokenId> ids;
  };
  for (const Case& c : {Case{" Hello, world", {2425, 11, 1002}}, Case{" Hello  world", {2425, 220, 1002}},
                        Case{"Hello", {15947}}}) {
    const auto ids = whisper().encode(c.text);
    ASSERT_TRUE(ids.ok()) << ids.error();
    EXPECT_EQ(*ids, c.ids) << c.text;
  }

  const auto prompt = whisper().encode("<|startoftranscript|><|en|> Hello");
  ASSERT_TRUE(prompt.ok()) << prompt.error();
  EXPECT_EQ(*prompt, (std::vector<TokenId>{50258, 50259, 2425}));

  for (const std::string text : {"Grüße aus 東京! It's 12 o'clock,  isn't it?\n\tYes.", "龘 鬱", "a  b   ", "<|en"}) {
    const auto ids = whisper().encode(text);
    ASSERT_TRUE(ids.ok()) << ids.error();
    const auto back = whisper().decode(*ids);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, text);
  }
}

TEST(Tokenizer, RefusesToEncodeInvalidUtf8) {
  const auto ids = whisper().encode("ab\xC3");
  ASSERT_FALSE(ids.ok());
  EXPECT_EQ(ids.error(), "The text to encode is not valid UTF-8.");
}

// Without pre-tokenizer and decoder: merges apply by rank, decoding joins tokens by blanks.
TEST(Tokenizer, MergesThePairOfLowestRankFirst) {
  const auto tokenizer = Tokenizer::parse(R"({
    "added_tokens": [{"id": 9, "content": "<x>", "special": false}],
    "normalizer": null, "pre_tokenizer": null, "decoder": null,
    "model": {"type": "BPE", "vocab": {"a": 0, "b": 1, "c": 2, "ab": 3, "bc": 4},
              "merges": ["b c", ["a", "b"]]}})");
  ASSERT_TRUE(tokenizer.ok()) << tokenizer.error();
  const auto ids = tokenizer->encode("abc<x>ab");
  ASSERT_TRUE(ids.ok()) << ids.error();
  EXPECT_EQ(*ids, (std::vector<TokenId>{0, 4, 9, 3}));
  const auto text = tokenizer->decode(*ids);
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(*text, "a bc <x> ab");
  const auto unknown = tokenizer->encode("abd");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "The tokenizer has no token for \"d\".");
}

TEST(Tokenizer, SplitsWithTheGivenPattern) {
  struct Case {
    const char* pattern;
    const char* behavior;
    const char* text;
    std::vector<TokenId> ids;
  };
  const Case cases[] = {
      {R"(\\d)", "Isolated", "12 a", {0, 1, 5}},  // the digits are pieces of their own
      {R"( )", "Removed", "12 a", {3, 2}},
      {R"(\\d*)", "Isolated", "\u00e91 a", {6, 7, 0, 5}},  // empty matches cut nothing
  };
  for (const Case& c : cases) {
    const auto tokenizer = Tokenizer::parse(fmt::format(R"({{
      "pre_tokenizer": {{"type": "Sequence", "pretokenizers": [
          {{"type": "Split", "pattern": {{"Regex": "{}"}}, "behavior": "{}", "invert": false}},
          {{"type": "ByteLevel", "add_prefix_space": false, "use_regex": false}}]}},
      "decoder": {{"type": "ByteLevel"}},
      "model": {{"type": "BPE", "vocab": {{"1": 0, "2": 1, "a": 2, "12": 3, "\u0120": 4, "\u0120a": 5,
                                          "\u00c3": 6, "\u00a9": 7}},
                "merges": ["1 2", "\u0120 a"]}}}})", c.pattern, c.behavior));
    ASSERT_TRUE(tokenizer.ok()) << tokenizer.error();
    const auto ids = tokenizer->encode(c.text);
    ASSERT_TRUE(ids.ok()) << ids.error();
    EXPECT_EQ(*ids, c.ids) << c.pattern;
  }
}

TEST(Tokenizer, ExplainsWhatItCannotRead) {
  struct Case {
    const char* json;
    const char* starts;
  };
  const Case cases[] = {
      {"{", "The tokenizer file is not valid JSON: "},
      {"[]", "The tokenizer file does not hold a JSON object."},
      {"{}", "The tokenizer file has no model."},
      {R"({"model": {"type": "WordPiece", "vocab": {}}})", "The tokenizer's model is WordPiece, not BPE."},
      {R"({"model": {"type": "BPE"}})", "The tokenizer has no vocabulary."},
      {R"({"model": {"type": "BPE", "vocab": {"a": -1}}})", "The tokenizer's vocabulary gives \"a\" an id"},
      {R"({"model": {"type": "BPE", "vocab": {"a": 0}, "merges": ["a b"]}})",
       "The tokenizer's merge \"a b\" uses a token missing from its vocabulary."},
      {R"({"model": {"type": "BPE", "vocab": {"a": 0}, "merges": ["a"]}})", "The tokenizer's merge \"a\" is not two tokens."},
      {R"({"model": {"vocab": {}}, "added_tokens": [{"content": "x"}]})", "The tokenizer's added token"},
      {R"({"model": {"vocab": {}}, "normalizer": {"type": "NFC"}})", "The tokenizer's normalizer NFC is not supported."},
      {R"({"model": {"vocab": {}}, "pre_tokenizer": {"type": "Split", "pattern": {"Regex": "("}}})",
       "The tokenizer's pattern ( does not compile: "},
      {R"({"model": {"vocab": {}}, "pre_tokenizer": {"type": "Metaspace"}})",
       "The tokenizer's pre-tokenizer Metaspace is not supported."},
      {R"({"model": {"vocab": {}}, "decoder": {"type": "WordPiece"}})", "The tokenizer's decoder WordPiece is not supported."},
  };
  for (const Case& c : cases) {
    const auto tokenizer = Tokenizer::parse(c.json);
    ASSERT_FALSE(tokenizer.ok()) << c.json;
    EXPECT_TRUE(tokenizer.error().starts_with(c.starts)) << tokenizer.error();
  }
}

TEST(Tokenizer, RefusesValuesOfTheWrongKindWithASentence) {
  struct Case {
    const char* pre_tokenizer;
    const char* error;
  };
  const Case cases[] = {
      {R"({"type": "Split", "pattern": {"Regex": " "}, "behavior": 5})", "The tokenizer's split behaviour is not a text."},
      {R"({"type": "Split", "pattern": {"Regex": " "}, "behavior": ["Isolated"]})",
       "The tokenizer's split behaviour is not a text."},
      {R"({"type": "Split", "pattern": "x"})", "The tokenizer's split has no pattern."},
      {R"({"type": "Split", "pattern": {"Regex": 5}})", "The tokenizer's split has no pattern."},
      {R"({"type": "Sequence", "pretokenizers": 5})", "The tokenizer's pre-tokenizer sequence is not a list."},
      {R"({"type": "Sequence", "pretokenizers": {"type": "ByteLevel"}})",
       "The tokenizer's pre-tokenizer sequence is not a list."},
      {R"({"type": 5})", "The tokenizer's pre-tokenizer  is not supported."},
  };
  for (const Case& c : cases) {
    const auto tokenizer = Tokenizer::parse(fmt::format(R"({{"model": {{"vocab": {{}}}}, "pre_tokenizer": {}}})", c.pre_tokenizer));
    ASSERT_FALSE(tokenizer.ok()) << c.pre_tokenizer;
    EXPECT_EQ(tokenizer.error(), c.error);
  }
}

// `levels` times `open`, then `inner`, then `levels` times `close`.
std::string nested(std::size_t levels, std::string_view open, std::string_view inner, std::string_view close) {
  std::string text;
  for (std::size_t i = 0; i < levels; ++i) text += open;
  text += inner;
  for (std::size_t i = 0; i < levels; ++i) text += close;
  return text;
}

// Deep nesting costs no more than its length: it is refused as a whole, however deep, before
// any part is read.
TEST(Tokenizer, RefusesNestingDeeperThanItsBound) {
  const std::string sequences =
      nested(100'000, R"({"type": "Sequence", "pretokenizers": [)", R"({"type": "ByteLevel"})", "]}");
  const std::string merges = nested(100'000, "[", "", "]");
  const std::string texts[] = {
      R"({"model": {"vocab": {}}, "pre_tokenizer": )" + sequences + "}",
      R"({"model": {"vocab": {}, "merges": [)" + merges + "]}}",
      nested(33, "[", "", "]"),
  };
  for (const std::string& text : texts) {
    const auto tokenizer = Tokenizer::parse(text);
    ASSERT_FALSE(tokenizer.ok()) << text.substr(0, 80);
    EXPECT_EQ(tokenizer.error(), "The tokenizer file nests deeper than 32 levels.");
  }
  const auto within = Tokenizer::parse(R"({"model": {"vocab": {"a": 0}}, "pre_tokenizer": )" +
                                       nested(5, R"({"type": "Sequence", "pretokenizers": [)", R"({"type": "ByteLevel"})", "]}") +
                                       "}");
  ASSERT_TRUE(within.ok()) << within.error();
}

// The sentence names the model and what is wrong, never where this PC keeps it; the log does.
TEST(Tokenizer, SaysWhyItsFileCannotBeRead) {
  testing::TempDir dir;
  const auto folder = dir.path() / "models" / "base";
  std::filesystem::create_directories(folder);
  const testing::LogWatch log;
  const auto tokenizer = Tokenizer::load(folder / "tokenizer.json");
  ASSERT_FALSE(tokenizer.ok());
  EXPECT_EQ(tokenizer.error(), "The base model's tokenizer.json could not be read: No such file or directory.");
  EXPECT_NE(log.new_lines().find((folder / "tokenizer.json").string() + " could not be read"), std::string::npos)
      << log.new_lines();

  // A folder in its place opens, and its read fails: the stream's buffer throws, which the
  // loader turns into the sentence.
  std::filesystem::create_directory(folder / "tokenizer.json");
  const auto folder_in_place = Tokenizer::load(folder / "tokenizer.json");
  ASSERT_FALSE(folder_in_place.ok());
  EXPECT_EQ(folder_in_place.error(), "The base model's tokenizer.json could not be read: Is a directory.");
}

}  // namespace
}  // namespace tirnel::local
