/*
 * Checks a small speech model end to end: its encoder, its decoder with and without cached steps,
 * the loading of its weights and the parsing of its config. The fixture helpers supply a config,
 * reference tensors and a token sequence, and relative_error decides whether an output is close
 * enough. Decoder tests pass one DecoderState from call to call with a growing token sequence, and
 * the last argument of decode is true where a new sequence or new audio begins. Tests that change
 * the thread count or the half-precision instructions set them again at their end, because those
 * choices are made outside the model.
 */
#include "local/whisper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "local/compute.h"
#include "local/kernels.h"
#include "support/random_weights.h"
#include "support/temp_dir.h"

namespace tirnel::local {
namespace {

// The fixture is a tiny random model whose outputs a numpy reference computed in float64
// (fixtures/make_whisper_fixture.py).
const std::filesystem::path FIXTURES = std::filesystem::path(TIRNEL_TEST_SOURCE_DIR) / "local" / "fixtures";

// Row i of the golden "logits" belongs to the token sequence up to and including tokens[i], so the
// tokens and the golden file must come from the same run of the reference.
struct Fixture {
  WhisperConfig config;
  SafeTensors golden;
  std::vector<std::uint32_t> tokens;
};

Fixture load_fixture() {
  auto config = parse_whisper_config(testing::read_file(FIXTURES / "whisper-tiny-random-config.json"));
  auto golden = SafeTensors::open(FIXTURES / "whisper-tiny-random-golden.safetensors");
  // GoogleTest's fatal assertions need a function returning void, so the helpers throw instead.
  // The framework reports the exception as a failure of the running test.
  if (!config || !golden) throw std::runtime_error("fixture missing");
  auto tokens = nlohmann::json::parse(testing::read_file(FIXTURES / "whisper-tiny-random-tokens.json"));
  return {config.value(), std::move(golden.value()), tokens.get<std::vector<std::uint32_t>>()};
}

// The opened weights file is a local that ends with this function, so the returned model has to
// keep alive by itself whatever it still reads from it.
WhisperModel load_model(const WhisperConfig& config) {
  auto weights = SafeTensors::open(FIXTURES / "whisper-tiny-random.safetensors");
  if (!weights) throw std::runtime_error(weights.error());
  auto model = WhisperModel::build(config, weights.value());
  if (!model) throw std::runtime_error(model.error());
  return std::move(model.value());
}

Tensor golden(const Fixture& fixture, const std::string& name) { return fixture.golden.f32(name).value(); }

// Largest difference relative to the reference's largest magnitude, so that values near zero
// are judged on the scale of the whole output.
double relative_error(std::span<const float> actual, std::span<const float> expected) {
  // With expected {-4, 1} and actual {-4, 1.002}, the largest magnitude is 4 and the largest
  // difference 0.002, so the result is 0.0005, which a limit of 1e-4 refuses. The loop runs over
  // the expected values, so actual must hold at least as many.
  double largest = 0, difference = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    largest = std::max(largest, std::fabs(double(expected[i])));
    // Both values are widened before the subtraction, so that the comparison adds no
    // single-precision rounding of its own.
    difference = std::max(difference, std::fabs(double(actual[i]) - double(expected[i])));
  }
  return difference / largest;
}

// Encoder output is stored as frames by width, the order in which AudioFeatures takes them. The
// values are copied because callers pass a temporary tensor that is gone at the end of their
// statement.
AudioFeatures features_of(const Tensor& encoder_out) {
  return {encoder_out.shape[0], encoder_out.shape[1],
          std::vector<float>(encoder_out.values().begin(), encoder_out.values().end())};
}

// Logits are stored row by row, one row for each position and one column for each token. With a
// vocabulary of 320, position 2 covers the values 640 to 959. The result is a view, so the storage
// behind the tensor must outlive it.
std::span<const float> golden_row(const Tensor& logits, std::size_t position) {
  return logits.values().subspan(position * logits.shape[1], logits.shape[1]);
}

TEST(WhisperEncoder, MatchesTheReferenceForFullAndShortInputs) {
  Fixture fixture = load_fixture();
  WhisperModel model = load_model(fixture.config);
  // The same limit holds on one thread and on three, so dividing the work must not move the result
  // away from the reference.
  for (unsigned threads : {1u, 3u}) {
    set_compute_threads(threads);
    for (auto [mel_name, out_name] : {std::pair{"mel", "encoder_out"}, std::pair{"short_mel", "short_encoder_out"}}) {
      Tensor mel = golden(fixture, mel_name);
      Tensor expected = golden(fixture, out_name);
      // A mel tensor is stored as bands by frames, so its second dimension is the frame count,
      // whereas in the encoder's output the frames come first.
      auto features = model.encode(mel.values(), mel.shape[1]);
      ASSERT_TRUE(features.ok()) << features.error();
      ASSERT_EQ(features->frames, expected.shape[0]) << mel_name;
      // This has to stop the test rather than just record a failure: relative_error indexes the
      // actual values by the expected length and would read past the end of a shorter output.
      ASSERT_EQ(features->values.size(), expected.size());
      EXPECT_LT(relative_error(features->values, expected.values()), 1e-4)
          << mel_name << " on " << threads << " threads";
    }
  }
  // The loop leaves the count at three, which would otherwise carry over into the tests that run
  // after this one.
  set_compute_threads(0);
}

TEST(WhisperDecoder, MatchesTheReferenceWithoutTheCache) {
  Fixture fixture = load_fixture();
  WhisperModel model = load_model(fixture.config);
  DecoderState state;
  AudioFeatures audio = features_of(golden(fixture, "encoder_out"));
  Tensor expected = golden(fixture, "logits");
  // One state serves every length, and each call asks for a reset, so nothing kept from the
  // previous length may show. The reference logits come from the whole sequence but still fit its
  // prefixes, because a decoder position does not attend to later tokens.
  for (std::size_t length = 1; length <= fixture.tokens.size(); ++length) {
    auto hidden = model.decode(state, std::span(fixture.tokens).first(length), audio, true);
    ASSERT_TRUE(hidden.ok()) << hidden.error();
    // After a reset the rows start at position 0 and there is one for each token, so a row's index
    // is also its position. The loop below relies on this.
    ASSERT_EQ(hidden->first_position, 0u);
    ASSERT_EQ(hidden->rows, length);
    for (std::size_t position = 0; position < length; ++position) {
      EXPECT_LT(relative_error(model.logits(hidden->row(position)), golden_row(expected, position)), 1e-4)
          << "position " << position << " of " << length;
    }
    // Both rows a first step asks for, from one pass over the output projection.
    auto [first, last] = model.logits(hidden->row(0), hidden->last());
    // At length 1 the first and the last row are the same one, and both results must then match
    // reference row 0.
    EXPECT_LT(relative_error(first, golden_row(expected, 0)), 1e-4) << "first of " << length;
    EXPECT_LT(relative_error(last, golden_row(expected, length - 1)), 1e-4) << "last of " << length;
  }
}

TEST(WhisperDecoder, CachedStepsMatchTheReference) {
  Fixture fixture = load_fixture();
  WhisperModel model = load_model(fixture.config);
  DecoderState state;
  AudioFeatures audio = features_of(golden(fixture, "encoder_out"));
  Tensor expected = golden(fixture, "logits");
  std::span<const std::uint32_t> tokens(fixture.tokens);

  // The first four tokens go through in one call that fills the cache, as a recognition's prompt
  // does. The loop then adds one token at a time without a reset.
  auto prompt = model.decode(state, tokens.first(4), audio, true);
  ASSERT_TRUE(prompt.ok()) << prompt.error();
  EXPECT_LT(relative_error(model.logits(prompt->row(0)), golden_row(expected, 0)), 1e-4);
  for (std::size_t length = 5; length <= tokens.size(); ++length) {
    auto step = model.decode(state, tokens.first(length), audio, false);
    ASSERT_TRUE(step.ok()) << step.error();
    // For length 5 the cache already holds positions 0 to 3, so the result must begin at position
    // 4 with a single row. Correct logits alone would not show this, since a full recomputation
    // gives them too.
    EXPECT_EQ(step->first_position, length - 1) << "only the new position is computed";
    EXPECT_EQ(step->rows, 1u);
    EXPECT_LT(relative_error(model.logits(step->last()), golden_row(expected, length - 1)), 1e-4) << length;
  }

  // A shorter or diverging sequence reuses only the matching prefix of the cache.
  auto shorter = model.decode(state, tokens.first(3), audio, false);
  ASSERT_TRUE(shorter.ok()) << shorter.error();
  // With three tokens the last row is position 2, although the cache had reached the end of the
  // whole sequence before this call.
  EXPECT_LT(relative_error(model.logits(shorter->last()), golden_row(expected, 2)), 1e-4);
  std::vector<std::uint32_t> diverged(tokens.begin(), tokens.end());
  // Positions 0 and 1 still agree with the fixture's tokens, so the cache this call leaves behind
  // is good for two positions of the original sequence. The fixture's third token has to differ
  // from 11 for the two to part here.
  diverged[2] = 11;
  // The reference has no logits for this altered sequence, so only success is checked. The call is
  // there to leave a cache that no longer fits.
  ASSERT_TRUE(model.decode(state, diverged, audio, false).ok());
  auto back = model.decode(state, tokens, audio, false);
  ASSERT_TRUE(back.ok()) << back.error();
  // Position 2 is the first whose token changed. A later start would mean that stale entries were
  // kept, an earlier one that the two matching positions were computed again.
  EXPECT_EQ(back->first_position, 2u);
  EXPECT_LT(relative_error(model.logits(back->last()), golden_row(expected, tokens.size() - 1)), 1e-4);
}

TEST(WhisperDecoder, ResetRecomputesTheCrossAttentionState) {
  Fixture fixture = load_fixture();
  WhisperModel model = load_model(fixture.config);
  DecoderState state;
  AudioFeatures other = features_of(golden(fixture, "short_encoder_out"));
  AudioFeatures audio = features_of(golden(fixture, "encoder_out"));
  Tensor expected = golden(fixture, "logits");
  std::span<const std::uint32_t> tokens(fixture.tokens);
  // The tokens are the same in both calls and only the audio differs, so a comparison of tokens
  // alone would find everything cached. The reset in the second call must drop what was derived
  // from the first audio.
  ASSERT_TRUE(model.decode(state, tokens.first(2), other, true).ok());
  auto fresh = model.decode(state, tokens.first(2), audio, true);
  ASSERT_TRUE(fresh.ok()) << fresh.error();
  EXPECT_LT(relative_error(model.logits(fresh->last()), golden_row(expected, 1)), 1e-4);
}

// Two recognitions on one model, their steps taken in turns on different audio: each state
// keeps its own caches, so the one on the reference audio still matches the reference.
TEST(WhisperDecoder, StatesOnOneModelKeepTheirOwnCaches) {
  Fixture fixture = load_fixture();
  // The model is const, so whatever changes from step to step has to live in the DecoderState that
  // each recognition brings along.
  const WhisperModel model = load_model(fixture.config);
  AudioFeatures audio = features_of(golden(fixture, "encoder_out"));
  AudioFeatures other = features_of(golden(fixture, "short_encoder_out"));
  Tensor expected = golden(fixture, "logits");
  std::span<const std::uint32_t> tokens(fixture.tokens);
  DecoderState state, other_state;

  ASSERT_TRUE(model.decode(state, tokens.first(4), audio, true).ok());
  ASSERT_TRUE(model.decode(other_state, tokens.first(4), other, true).ok());
  for (std::size_t length = 5; length <= tokens.size(); ++length) {
    std::vector<std::uint32_t> elsewhere(tokens.begin(), tokens.begin() + length);
    // The other recognition gets the same prefix but ends in token 7. Unless the fixture has a 7
    // there too, its cache departs from its next sequence at that place, and it keeps rewriting
    // its own entries while the reference one just appends.
    elsewhere[length - 1] = 7;
    // The other state steps first, so if the two shared a cache, its entries would already be
    // overwritten when the reference step reads them.
    ASSERT_TRUE(model.decode(other_state, elsewhere, other, false).ok());
    auto step = model.decode(state, tokens.first(length), audio, false);
    ASSERT_TRUE(step.ok()) << step.error();
    EXPECT_EQ(step->first_position, length - 1);
    EXPECT_LT(relative_error(model.logits(step->last()), golden_row(expected, length - 1)), 1e-4) << length;
  }
}

TEST(WhisperModel, RefusesInputsOutsideItsShape) {
  Fixture fixture = load_fixture();
  WhisperModel model = load_model(fixture.config);
  DecoderState state;
  AudioFeatures audio = features_of(golden(fixture, "encoder_out"));
  // The buffer holds exactly 34 frames of 80 bands, so the first call is refused for its frame
  // count and not for a mismatch in size.
  std::vector<float> mel(80 * 34);
  EXPECT_EQ(model.encode(mel, 34).error(), "The encoder takes at most 32 frames, not 34.");
  // One frame needs 80 values, so 79 is the nearest size below that must be refused.
  EXPECT_EQ(model.encode(std::span(mel).first(79), 1).error(),
            "The encoder needs 80 mel bands of 1 frames, not 79 values.");

  // One token past the limit of 16. Token 1 is inside the vocabulary, so the length is the sole
  // reason to refuse it.
  std::vector<std::uint32_t> too_long(17, 1);
  // The ids run from 0 to 319, which makes 320 the first one outside. Each case breaks one rule,
  // while the audio passed with it is valid.
  const std::pair<std::vector<std::uint32_t>, std::string> cases[] = {
      {{}, "The decoder needs at least one token."},
      {too_long, "The decoder takes at most 16 tokens, not 17."},
      {{1, 320}, "The token 320 is outside the model's vocabulary of 320."},
  };
  for (const auto& [tokens, message] : cases) EXPECT_EQ(model.decode(state, tokens, audio, true).error(), message);
  // Two frames of three values agree with the six values given, and the token is valid, so nothing
  // but the width of 3 differs from what the decoder needs.
  AudioFeatures narrow{2, 3, std::vector<float>(6)};
  EXPECT_EQ(model.decode(state, std::vector<std::uint32_t>{1}, narrow, true).error(),
            "The decoder needs audio features of width 64.");
}

TEST(WhisperWeights, LoadsUnprefixedNamesAndNamesAWrongShape) {
  Fixture fixture = load_fixture();
  testing::TempDir dir;
  // The filler writes nothing into the buffer, because this test is about names and shapes and not
  // about values.
  auto zeros = [](std::size_t, std::span<float>) {};

  std::vector<TensorSpec> bare = whisper_tensor_specs(fixture.config, 128);
  // Cuts the first six characters, so "model.encoder.conv1.weight" becomes "encoder.conv1.weight".
  // The cut does not look at the text, so it relies on each listed name starting with that prefix.
  for (TensorSpec& spec : bare) spec.name.erase(0, std::string("model.").size());
  // The file also carries an output projection of its own, vocabulary by width, and the model must
  // still build with it there.
  bare.push_back({"proj_out.weight", {320, 64}});
  ASSERT_TRUE(write_safetensors(dir / "bare.safetensors", bare, zeros).ok());
  auto bare_file = SafeTensors::open(dir / "bare.safetensors");
  ASSERT_TRUE(bare_file.ok());
  EXPECT_TRUE(WhisperModel::build(fixture.config, bare_file.value()).ok());

  // Each of the three configs below changes one field of a config that fits the file, so the
  // message can be tied to that field.
  WhisperConfig wider = fixture.config;
  // The band count is the middle dimension of the first convolution's weight, so 128 clashes with
  // the 80 stored in the file.
  wider.num_mel_bins = 128;
  auto file = SafeTensors::open(FIXTURES / "whisper-tiny-random.safetensors");
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(WhisperModel::build(wider, file.value()).error(),
            "The weights' tensor \"model.encoder.conv1.weight\" has the shape [64, 80, 3], but the model needs [64, "
            "128, 3].");
  WhisperConfig deeper = fixture.config;
  // Layers are counted from zero, so a third one asks for names under layers.2. The message must
  // name the first of them that the loader looks for.
  deeper.decoder_layers = 3;
  EXPECT_EQ(WhisperModel::build(deeper, file.value()).error(),
            "The weights file whisper-tiny-random.safetensors has no tensor "
            "\"model.decoder.layers.2.self_attn.q_proj.weight\".");
  WhisperConfig uneven = fixture.config;
  // Splitting a width of 64 into 5 heads leaves a remainder of 4, so the heads could not be of
  // equal whole size.
  uneven.encoder_attention_heads = 5;
  EXPECT_EQ(WhisperModel::build(uneven, file.value()).error(),
            "The model's width 64 cannot be split into its attention heads.");
}

// The fixture's weights moved to the nearest halves, as a published checkpoint's are, in a file
// of F32 tensors; the tensor `left_single` keeps its own values, which are not halves.
std::filesystem::path write_half_fixture(const testing::TempDir& dir, const std::string& left_single) {
  auto fixture = SafeTensors::open(FIXTURES / "whisper-tiny-random.safetensors");
  if (!fixture) throw std::runtime_error(fixture.error());
  // The writer's callback receives just an index, so the names and shapes are gathered first and
  // the index finds the tensor again in this list. The source file must stay open until the
  // writing is done.
  std::vector<TensorSpec> specs;
  for (const auto& [name, entry] : fixture->entries()) specs.push_back({name, entry.shape});
  const auto path = dir / "halves.safetensors";
  auto written = write_safetensors(path, specs, [&](std::size_t index, std::span<float> values) {
    const Tensor stored = fixture->f32(specs[index].name).value();
    for (std::size_t i = 0; i < values.size(); ++i)
      values[i] = specs[index].name == left_single ? stored.data[i] : nearest_half(stored.data[i]);
  });
  if (!written.ok()) throw std::runtime_error(written.error());
  // The file name is fixed, so a second call with the same directory would write to the same path.
  // Each test here calls it once with its own directory.
  return path;
}

// The index of the largest logit is the id of the token a greedy step picks. On a tie the first
// wins, so {1, 3, 3} gives 1, which makes the choice repeatable. The logits must not be empty, as
// the result would then be no valid index.
std::size_t largest_logit(const std::vector<float>& logits) {
  return std::size_t(std::max_element(logits.begin(), logits.end()) - logits.begin());
}

TEST(WhisperWeights, MatricesAreHeldAtHalfPrecisionOnlyWhereTheirValuesAreHalves) {
  Fixture fixture = load_fixture();
  auto file = SafeTensors::open(FIXTURES / "whisper-tiny-random.safetensors");
  ASSERT_TRUE(file.ok());
  // The reference fixture's values are random floats: everything stays as it was computed with.
  auto weights = load_whisper_weights(fixture.config, file.value());
  ASSERT_TRUE(weights.ok()) << weights.error();
  EXPECT_FALSE(weights->token_embedding.half());
  EXPECT_FALSE(weights->decoder_layers[1].feed_forward.fc2_weight.half());

  testing::TempDir dir;
  auto halves = SafeTensors::open(write_half_fixture(dir, "model.decoder.layers.0.fc1.weight"));
  ASSERT_TRUE(halves.ok());
  // The precision is named here instead of left to the default, so the outcome depends on the
  // values and not on the processor running the test.
  auto mixed = load_whisper_weights(fixture.config, halves.value(), MatrixPrecision::half_where_exact);
  ASSERT_TRUE(mixed.ok()) << mixed.error();
  const WhisperWeights& held = mixed.value();
  const DecoderLayerWeights& first = held.decoder_layers[0];
  EXPECT_FALSE(first.feed_forward.fc1_weight.half()) << "a value that is no half keeps its tensor single";
  for (const Tensor* matrix :
       {&held.token_embedding, &held.output_projection, &first.attention.q_weight, &first.attention.out_weight,
        &first.cross_attention.q_weight, &first.cross_attention.k_weight, &first.feed_forward.fc2_weight,
        &held.encoder_layers[0].feed_forward.fc1_weight, &held.conv1_weight})
    EXPECT_TRUE(matrix->half());
  // Vectors and position tables are added, not multiplied: they stay single.
  EXPECT_FALSE(first.attention.q_bias.half());
  EXPECT_FALSE(held.decoder_positions.half());

  // The same file is loaded again with single precision asked for. Matrices that were held as
  // halves above must now be single, so the request outweighs what the values would permit.
  auto single = load_whisper_weights(fixture.config, halves.value(), MatrixPrecision::single);
  ASSERT_TRUE(single.ok()) << single.error();
  EXPECT_FALSE(single->token_embedding.half());
  EXPECT_FALSE(single->decoder_layers[1].feed_forward.fc2_weight.half());
}

// Each instruction set runs the model at half precision and the model as the program loads it
// for a processor with that set (on the portable one, every matrix at single precision).
TEST(WhisperModel, HalfPrecisionWeightsKeepTheGreedyTokensAndTheLogits) {
  Fixture fixture = load_fixture();
  testing::TempDir dir;
  auto file = SafeTensors::open(write_half_fixture(dir, ""));
  ASSERT_TRUE(file.ok());
  // Both models come from one file whose values are already halves, so their weights are equal in
  // value and any difference comes from the arithmetic. That is why the limit here is 1e-5 and not
  // the 1e-4 used against the reference.
  const WhisperModel single = WhisperModel::build(fixture.config, file.value(), MatrixPrecision::single).value();
  const WhisperModel half =
      WhisperModel::build(fixture.config, file.value(), MatrixPrecision::half_where_exact).value();
  Tensor mel = golden(fixture, "mel");
  auto single_audio = single.encode(mel.values(), mel.shape[1]);
  ASSERT_TRUE(single_audio.ok()) << single_audio.error();

  const HalfInstructions widest = half_instructions();
  for (HalfInstructions instructions : available_half_instructions()) {
    // The instructions are chosen before as_loaded is built, because the default precision depends
    // on them. The model at half precision was built before the loop and must work with each set
    // in turn.
    ASSERT_TRUE(use_half_instructions(instructions));
    const WhisperModel as_loaded = WhisperModel::build(fixture.config, file.value()).value();
    const std::pair<const WhisperModel*, const char*> models[] = {{&half, "at half precision"},
                                                                   {&as_loaded, "as loaded for this processor"}};
    for (const auto& [model, what] : models) {
      const std::string where = std::string(what) + ", on the half-precision instructions " +
                                std::to_string(int(instructions));
      auto audio = model->encode(mel.values(), mel.shape[1]);
      ASSERT_TRUE(audio.ok()) << audio.error();
      EXPECT_LT(relative_error(audio->values, single_audio->values), 1e-5) << where;

      // Greedy steps from the fixture's prompt, each model on its own tokens and cache.
      std::vector<std::uint32_t> prompt(fixture.tokens.begin(), fixture.tokens.begin() + 4);
      std::vector<std::uint32_t> tokens[2] = {prompt, prompt};
      DecoderState states[2];
      const WhisperModel* compared[2] = {&single, model};
      // With a limit of 16 positions and a prompt of 4 this gives 12 steps. The last one decodes
      // 15 tokens and appends the sixteenth, so no call goes past the limit.
      const std::size_t steps = fixture.config.max_target_positions - prompt.size();
      for (std::size_t step = 0; step < steps; ++step) {
        std::vector<float> logits[2];
        for (std::size_t m = 0; m < 2; ++m) {
          // Both decoders listen to the features from the single-precision encoder, so a
          // difference in the logits comes from the decoder alone. Step 0 resets the state and the
          // later steps build on its cache.
          auto hidden = compared[m]->decode(states[m], tokens[m], *single_audio, step == 0);
          ASSERT_TRUE(hidden.ok()) << hidden.error();
          logits[m] = compared[m]->logits(hidden->last());
          // Each model continues with its own choice. A single differing token would send the two
          // sequences apart, which the comparison of the whole sequences after the loop brings
          // out.
          tokens[m].push_back(std::uint32_t(largest_logit(logits[m])));
        }
        EXPECT_LT(relative_error(logits[1], logits[0]), 1e-5) << "step " << step << ", " << where;
      }
      EXPECT_EQ(tokens[1], tokens[0]) << where;
    }
  }
  // The loop ends on whichever set came last, so the one in use at the start is chosen again for
  // the tests that follow.
  use_half_instructions(widest);
}

// Without the processor's own conversions, widening halves costs a decoder step more than
// reading floats: the matrices stay as an F32 file stores them, read in place from its pages.
TEST(WhisperWeights, TheMatricesAreHalvesOnlyWhereTheProcessorConvertsThem) {
  Fixture fixture = load_fixture();
  testing::TempDir dir;
  auto file = SafeTensors::open(write_half_fixture(dir, ""));
  ASSERT_TRUE(file.ok());
  const HalfInstructions widest = half_instructions();
  for (HalfInstructions instructions : available_half_instructions()) {
    ASSERT_TRUE(use_half_instructions(instructions));
    // No precision is passed, so this is the loader's own choice for the instructions selected
    // just above.
    auto weights = load_whisper_weights(fixture.config, file.value());
    ASSERT_TRUE(weights.ok()) << weights.error();
    const bool converts = instructions != HalfInstructions::portable;
    // The matrices are taken from the embedding, both layer stacks and a convolution. Each is
    // paired with its name in the file, by which its stored bytes are found below.
    const std::pair<const Tensor*, const char*> matrices[] = {
        {&weights->token_embedding, "model.decoder.embed_tokens.weight"},
        {&weights->decoder_layers[1].feed_forward.fc2_weight, "model.decoder.layers.1.fc2.weight"},
        {&weights->decoder_layers[0].cross_attention.q_weight, "model.decoder.layers.0.encoder_attn.q_proj.weight"},
        {&weights->encoder_layers[0].attention.k_weight, "model.encoder.layers.0.self_attn.k_proj.weight"},
        {&weights->conv2_weight, "model.encoder.conv2.weight"},
    };
    for (const auto& [matrix, name] : matrices) {
      EXPECT_EQ(matrix->half(), converts) << name << ", instructions " << int(instructions);
      // Equal addresses prove that the matrix was not copied, which equal values could not show.
      // Such weights point into the file's pages, so those pages must remain mapped while the
      // weights are in use.
      if (!converts)
        EXPECT_EQ(static_cast<const void*>(matrix->data), static_cast<const void*>(file->stored(name)->bytes.data()))
            << name << " is read from the file's pages";
    }
  }
  use_half_instructions(widest);
}

TEST(WhisperConfig, ReadsTheTenKeys) {
  // Nine of the keys, without the enclosing braces, so that each case can append further keys or
  // stray text. The tenth key, suppress_tokens, is added where it is needed.
  const std::string sizes =
      R"("num_mel_bins":80,"max_source_positions":1500,"d_model":512,"encoder_attention_heads":8,)"
      R"("encoder_layers":6,"vocab_size":51865,"max_target_positions":448,)"
      R"("decoder_attention_heads":8,"decoder_layers":6)";
  // An unknown key and trailing blank lines must not disturb the parsing.
  auto config = parse_whisper_config("{" + sizes + R"(,"suppress_tokens":[1,2,50361],"other":"x"})" + "\n\n");
  ASSERT_TRUE(config.ok()) << config.error();
  EXPECT_EQ(config->d_model, 512u);
  EXPECT_EQ(config->max_target_positions, 448u);
  EXPECT_EQ(config->suppress_tokens, (std::vector<std::uint32_t>{1, 2, 50361}));
  // The token list may be left out and then comes back empty, unlike the sizes, where a missing
  // key is an error.
  EXPECT_TRUE(parse_whisper_config("{" + sizes + "}")->suppress_tokens.empty());

  // In the case with the negative width, d_model appears twice. The JSON library keeps the later
  // value, so -1 is the one examined.
  const std::pair<std::string, std::string> refused[] = {
      {"{" + sizes + "}x", "config.json is not valid JSON"},
      {R"({"num_mel_bins":80})", "config.json has no \"max_source_positions\"."},
      {"{" + sizes + R"(,"d_model":-1})", "config.json's \"d_model\" is not a non-negative whole number."},
      {"{" + sizes + R"(,"suppress_tokens":[1,"a"]})",
       "config.json's \"suppress_tokens\" holds something other than a token id."},
      {"[1]", "config.json is not a JSON object."},
  };
  for (const auto& [text, message] : refused) {
    auto result = parse_whisper_config(text);
    ASSERT_FALSE(result.ok()) << text;
    // Only the start of the message is compared, because the one for invalid JSON may go on with
    // the parser's own details.
    EXPECT_EQ(result.error().substr(0, message.size()), message) << result.error();
  }
}

}  // namespace
}  // namespace tirnel::local
