#include "local/decode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "local/decode_rules.h"
#include "local/languages.h"
#include "scripted_networks.h"

namespace tirnel::local {
namespace {

using namespace test_models;

std::vector<float> sound(std::size_t samples) {
  std::vector<float> window(samples);
  for (std::size_t i = 0; i < samples; ++i) window[i] = 0.3f * std::sin(float(i) * 0.05f);
  return window;
}

// Tokens from a fixed pseudo-random sequence over the text tokens that may be chosen: long,
// and never ending in three equal runs.
TokenId endless(std::size_t step) {
  static const TokenId choices[] = {HELLO, WORLD, A, B, D};
  std::uint64_t state = (step + 1) * 0x9e3779b97f4a7c15ull;
  state ^= state >> 31;
  return choices[(state * 0xbf58476d1ce4e5b9ull >> 40) % 5];
}

class DecodeTest : public ::testing::Test {
 protected:
  void make(std::size_t context = 448, const std::vector<std::string>& without = {}) {
    auto networks = std::make_unique<ScriptedNetworks>();
    networks_ = networks.get();
    networks_->last = [this](const std::vector<TokenId>& tokens) {
      if (tokens.size() == 1) return detection_;
      const std::size_t step = tokens.size() - 4;
      return step < script_.size() ? favour(script_[step], margin_) : favour(EOT);
    };
    model_ = scripted_model(std::move(networks), context, without);
    state_ = model_.networks->new_state();
  }
  void SetUp() override { make(); }

  // The model generates `tokens` with logits `margin` above the rest, then eot.
  void say(std::vector<TokenId> tokens, float margin = 20.0f) {
    script_ = std::move(tokens);
    margin_ = margin;
  }
  void never_end(float margin = 20.0f) {
    networks_->last = [margin](const std::vector<TokenId>& tokens) { return favour(endless(tokens.size() - 4), margin); };
  }

  runtime::Result<std::string> run(std::size_t samples = 16'000, std::string_view language = "en") {
    return decode(model_, *state_, sound(samples), language);
  }

  ScriptedNetworks* networks_ = nullptr;
  LoadedModel model_;
  std::unique_ptr<SpeechState> state_;
  std::vector<TokenId> script_;
  float margin_ = 20.0f;
  std::vector<float> detection_ = favour(FR);
};

TEST_F(DecodeTest, SilentWindowsSkipTheFrontEndAndTheModel) {
  std::vector<float> window(16'000, 0.0f);
  window[5] = -0.00009f;
  EXPECT_EQ(decode(model_, *state_, window, "en").value(), "");
  EXPECT_EQ(networks_->encodes, 0);
  EXPECT_TRUE(networks_->calls.empty());

  for (float loud : {0.0001f, -0.0001f, std::numeric_limits<float>::quiet_NaN()}) {
    window[5] = loud;
    say({HELLO});
    EXPECT_EQ(decode(model_, *state_, window, "en").value(), "hello") << loud;
  }
  EXPECT_EQ(networks_->encodes, 3);
}

TEST_F(DecodeTest, GreedyStepsGrowTheSequenceFromThePrompt) {
  say({HELLO, WORLD});
  EXPECT_EQ(run().value(), "hello world");
  ASSERT_EQ(networks_->calls.size(), 3u);
  EXPECT_EQ(networks_->calls[0].tokens, (std::vector<TokenId>{SOT, EN, TRANSCRIBE, NO_TIMESTAMPS}));
  EXPECT_TRUE(networks_->calls[0].reset);
  EXPECT_TRUE(networks_->calls[0].with_first);
  EXPECT_EQ(networks_->calls[2].tokens, (std::vector<TokenId>{SOT, EN, TRANSCRIBE, NO_TIMESTAMPS, HELLO, WORLD}));
  for (std::size_t i = 1; i < 3; ++i) {
    EXPECT_FALSE(networks_->calls[i].reset);
    EXPECT_FALSE(networks_->calls[i].with_first);
  }
  EXPECT_EQ(networks_->encodes, 1);
}

TEST_F(DecodeTest, TheLanguageComesFromTheSettingOrFromDetection) {
  const struct {
    std::string_view language;
    TokenId token;
    bool detected;
  } cases[] = {
      {"en", EN, false},  {"en-GB", EN, false}, {"DE", DE, false},     {"Fr-CA", FR, false},
      {"auto", FR, true}, {"multi", FR, true},  {"", FR, true},        {"xx", FR, true},
      {"AUTO-x", FR, true},
  };
  for (const auto& c : cases) {
    make();
    say({HELLO});
    ASSERT_EQ(run(16'000, c.language).value(), "hello") << c.language;
    const auto& calls = networks_->calls;
    ASSERT_EQ(calls.size(), c.detected ? 3u : 2u) << c.language;
    if (c.detected) {
      EXPECT_EQ(calls[0].tokens, std::vector<TokenId>{SOT});
      EXPECT_TRUE(calls[0].reset);
      EXPECT_EQ(networks_->resets, 1);
    }
    EXPECT_EQ(calls.back().tokens[1], c.token) << c.language;
  }
}

TEST_F(DecodeTest, DetectionTakesTheLargestLanguageLogitAndTheLaterOfEqualOnes) {
  detection_ = std::vector<float>(VOCAB, 0.0f);
  detection_[EN] = 3.0f;
  detection_[DE] = 3.0f;
  detection_[FR] = 1.0f;
  detection_[HELLO] = 50.0f;  // not a language: never a candidate
  say({HELLO});
  ASSERT_TRUE(run(16'000, "auto").ok());
  EXPECT_EQ(networks_->calls.back().tokens[1], DE);
}

TEST(BestLanguage, OrdersByTheTotalOrderOfFloats) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const std::vector<float> logits = {-0.0f, 0.0f, -inf, nan, 1.0f};
  const struct {
    std::vector<TokenId> candidates;
    std::optional<TokenId> best;
  } cases[] = {
      {{1, 0}, 1},  // +0 is above -0
      {{0, 2}, 0},
      {{4, 3}, 3},  // a positive NaN is above every number
      {{4, 9}, 4},  // past the logits
      {{}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(best_language(c.candidates, logits), c.best);
}

TEST(Languages, TheTableFollowsTheLanguageTokensOfTheRealTokenizer) {
  auto tokenizer =
      Tokenizer::load(std::filesystem::path(TIRNEL_TEST_SOURCE_DIR) / "local/fixtures/whisper_tokenizer.json");
  ASSERT_TRUE(tokenizer.ok()) << tokenizer.error();
  // The tokenizer's language tokens follow <|startoftranscript|> in the same order.
  for (std::size_t i = 0; i < LANGUAGES.size(); ++i)
    EXPECT_EQ(language_token(*tokenizer, LANGUAGES[i]), TokenId(50259 + i)) << LANGUAGES[i];
  EXPECT_EQ(token_id(*tokenizer, "HAW"), TokenId(50259 + 93));
  EXPECT_EQ(token_id(*tokenizer, "zz-ZZ"), std::nullopt);
}

TEST_F(DecodeTest, MissingTokensFailWithTheirText) {
  const struct {
    std::vector<std::string> without;
    std::string_view language;
    std::string error;
  } cases[] = {
      {{"<|startoftranscript|>"}, "en", "missing token <|startoftranscript|>"},
      {{"<|transcribe|>", "<|endoftext|>"}, "en", "missing token <|endoftext|>"},
      {{"<|notimestamps|>"}, "en", "missing token <|notimestamps|>"},
      {{"<|en|>", "<|de|>", "<|fr|>"}, "auto", "no language tokens"},
      {{"<|en|>", "<|de|>", "<|fr|>"}, "en", "no language tokens"},
  };
  for (const auto& c : cases) {
    make(448, c.without);
    say({HELLO});
    auto result = run(16'000, c.language);
    ASSERT_FALSE(result.ok()) << c.error;
    EXPECT_EQ(result.error(), c.error);
  }
}

TEST_F(DecodeTest, TheChoiceIsTheLowestIdOfTheLargestMaskedLogit) {
  const struct {
    const char* name;
    std::vector<std::pair<TokenId, float>> logits;
  } cases[] = {
      // Timestamps, special tokens and the model's suppressed tokens (C) are never chosen.
      {"masked", {{TIMESTAMP, 30}, {NO_TIMESTAMPS, 29}, {SOT, 28}, {C, 27}, {WORLD, 5}}},
      {"tie", {{D, 7}, {WORLD, 7}}},
  };
  for (const auto& c : cases) {
    make();
    std::vector<float> first_step(VOCAB, 0.0f);
    for (auto [id, logit] : c.logits) first_step[id] = logit;
    networks_->last = [first_step](const std::vector<TokenId>& tokens) {
      return tokens.size() > 4 ? favour(EOT) : first_step;
    };
    EXPECT_EQ(run().value(), "world") << c.name;
  }
}

TEST_F(DecodeTest, EotAtTheFirstStepIsEmptyText) {
  say({});
  EXPECT_EQ(run().value(), "");
  EXPECT_EQ(networks_->calls.size(), 1u);
}

TEST_F(DecodeTest, WithoutEotTheBudgetEndsTheWindowAsUnclear) {
  const struct {
    std::size_t samples;
    std::size_t context;
    std::size_t steps;
  } cases[] = {
      {16'000, 448, 32},  {80'000, 448, 76},   {272'000, 448, 220}, {276'000, 448, 223},
      {276'001, 448, 224}, {480'000, 448, 224}, {2, 448, 32},       {16'000, 40, 20},
  };
  for (const auto& c : cases) {
    make(c.context);
    never_end();
    auto result = run(c.samples);
    ASSERT_FALSE(result.ok()) << c.samples;
    EXPECT_EQ(result.error(), UNCLEAR_SENTENCE);
    EXPECT_EQ(networks_->calls.size(), c.steps) << c.samples << " samples, context " << c.context;
  }
}

TEST_F(DecodeTest, TheNoSpeechRuleAndTheClarityRule) {
  // A margin of 0.5 over nine other choosable ids gives each token a log-probability near -1.9.
  const struct {
    const char* name;
    TokenId no_speech;  // favoured at position 0
    float margin;
    bool ends;
    std::vector<std::string> without;
    std::string outcome;
  } cases[] = {
      {"no speech, unsure", NO_CAPTIONS, 0.5f, true, {}, ""},
      {"no speech, unsure, no eot", NO_CAPTIONS, 0.5f, false, {}, ""},
      {"no speech, sure", NO_CAPTIONS, 20.0f, true, {}, "hello world"},
      {"speech, unsure", HELLO, 0.5f, true, {}, std::string(UNCLEAR_SENTENCE)},
      {"second no-speech token", NO_SPEECH, 0.5f, true, {"<|nocaptions|>"}, ""},
      {"the first no-speech token rules", NO_SPEECH, 0.5f, true, {}, std::string(UNCLEAR_SENTENCE)},
      {"no no-speech token", NO_SPEECH, 0.5f, true, {"<|nocaptions|>", "<|nospeech|>"},
       std::string(UNCLEAR_SENTENCE)},
  };
  for (const auto& c : cases) {
    make(448, c.without);
    networks_->first = favour(c.no_speech);
    if (c.ends) {
      say({HELLO, WORLD}, c.margin);
    } else {
      never_end(c.margin);
    }
    auto result = run();
    EXPECT_EQ(result.ok() ? *result : result.error(), c.outcome) << c.name;
    EXPECT_EQ(networks_->calls[0].with_first, c.without.size() < 2) << c.name;
  }
}

TEST_F(DecodeTest, TheRepetitionGuardFiresOnTheTokenThatCompletesTheThirdRun) {
  const std::vector<TokenId> run_of_four = {A, B, D, HELLO};
  std::vector<TokenId> three_runs;
  for (int i = 0; i < 3; ++i) three_runs.insert(three_runs.end(), run_of_four.begin(), run_of_four.end());

  say(three_runs);
  auto repeated = run();
  ASSERT_FALSE(repeated.ok());
  EXPECT_EQ(repeated.error(), REPEATED_SENTENCE);
  EXPECT_EQ(networks_->calls.size(), 12u);

  make();
  say({three_runs.begin(), three_runs.end() - 1});
  EXPECT_EQ(run().value(), "a b d hello a b d hello a b d");
}

TEST(IsRepeating, ThreeEqualRunsOfFourToSixtyFourTokensAtTheEnd) {
  auto runs = [](std::size_t length, std::size_t copies, std::size_t cut = 0) {
    std::vector<TokenId> tokens;
    for (std::size_t copy = 0; copy < copies; ++copy) {
      for (std::size_t i = 0; i < length; ++i) tokens.push_back(TokenId(100 + i));
    }
    tokens.resize(tokens.size() - cut);
    return tokens;
  };
  std::vector<TokenId> prefixed = runs(5, 3);
  prefixed.insert(prefixed.begin(), {1, 2, 3});
  std::vector<TokenId> interrupted = runs(4, 3);
  interrupted.insert(interrupted.begin() + 4, 7);
  const struct {
    const char* name;
    std::vector<TokenId> tokens;
    bool repeating;
  } cases[] = {
      {"4 x 3", runs(4, 3), true},
      {"4 x 3 less one", runs(4, 3, 1), false},
      {"4 x 2", runs(4, 2), false},
      {"3 x 4: runs under 4 do not count", runs(3, 4), false},
      {"3 x 8 ends in three runs of 6", runs(3, 8), true},
      {"5 x 3 after other tokens", prefixed, true},
      {"4 x 3 broken in the middle", interrupted, false},
      {"64 x 3", runs(64, 3), true},
      {"64 x 3 less one", runs(64, 3, 1), false},
      {"65 x 3", runs(65, 3), false},
      {"11 equal tokens", std::vector<TokenId>(11, 5), false},
      {"12 equal tokens", std::vector<TokenId>(12, 5), true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_repeating(c.tokens), c.repeating) << c.name;
}

TEST(SuppressionMask, HidesSuppressedIdsAndEverythingAfterEot) {
  const std::vector<float> mask = suppression_mask(std::vector<TokenId>{1, 3, 40}, 4, 7);
  const float never = -std::numeric_limits<float>::infinity();
  EXPECT_EQ(mask, (std::vector<float>{0, never, 0, never, 0, never, never}));
}

}  // namespace
}  // namespace tirnel::local
