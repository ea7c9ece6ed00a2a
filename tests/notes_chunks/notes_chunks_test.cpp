#include "notes_chunks/notes_chunks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

namespace tirnel::notes_chunks {
namespace {

constexpr std::int16_t loud = 1000;

// A channel of `frames` frames, loud except in the frame ranges [first, end) given.
Samples speech_with_pauses(std::size_t frames, std::vector<std::pair<std::size_t, std::size_t>> pauses) {
  Samples samples(frames * frame_samples, loud);
  for (auto [first, end] : pauses) {
    std::fill(samples.begin() + first * frame_samples, samples.begin() + end * frame_samples, 0);
  }
  return samples;
}

// A silent channel of `windows` windows, loud in the windows listed.
Samples silence_with_speech(std::size_t windows, std::vector<std::size_t> loud_windows) {
  Samples samples(windows * frame_samples, 0);
  for (std::size_t w : loud_windows) {
    std::fill(samples.begin() + w * frame_samples, samples.begin() + (w + 1) * frame_samples, loud);
  }
  return samples;
}

TEST(WindowRms, EachWindowOverItsOwnSamples) {
  EXPECT_TRUE(window_rms({}, 320).empty());
  const auto levels = window_rms({3, -4, 6}, 2);
  ASSERT_EQ(levels.size(), 2u);
  EXPECT_FLOAT_EQ(levels[0], std::sqrt(12.5f));
  EXPECT_FLOAT_EQ(levels[1], 6.0f);
}

TEST(SpeechMask, AnyLoudChannelMakesAFrameSpeech) {
  const Samples quiet(640, 0);
  const Samples short_loud(320, loud);  // has no samples in frame 1
  EXPECT_EQ(speech_mask({quiet, short_loud}, 0, 2), (std::vector<std::uint8_t>{1, 0}));
  EXPECT_EQ(speech_mask({Samples(640, 300)}, 0, 2), (std::vector<std::uint8_t>{0, 0}));  // level must exceed 300
  EXPECT_TRUE(speech_mask({short_loud}, 1, 1).empty());
}

TEST(FindCut, AtTheLatestPauseOfTheLastFifteenSeconds) {
  struct Case {
    const char* what;
    std::vector<Samples> channels;
    std::size_t length;
    std::size_t cut;
  };
  const Samples speech_only = speech_with_pauses(3000, {});
  const Samples pause_at_end = speech_with_pauses(3000, {{2985, 3000}});
  Samples partial_end = speech_with_pauses(3001, {{2986, 3001}});  // 14 whole silent frames, then 100 silent samples
  partial_end.resize(960'100);
  const Case cases[] = {
      {"45 s exactly is never cut", {Samples(720'000, 0)}, 720'000, 720'000},
      {"no whole frame from 2250 on", {Samples(720'319, 0)}, 720'319, 720'319},
      {"just over 45 s", {Samples(720'100, 0)}, 720'100, 720'100},
      {"last 15 frames silent", {pause_at_end}, 960'000, 957'440},
      {"speech throughout", {speech_only}, 960'000, 960'000},
      {"pauses of 14 frames are no pause", {speech_with_pauses(3000, {{2500, 2514}, {2900, 2914}})}, 960'000, 960'000},
      {"a pause straddling 45 s counts from frame 2250 only", {speech_with_pauses(3000, {{2240, 2261}})}, 960'000,
       960'000},
      {"then a later pause is taken",
       {speech_with_pauses(3000, {{2240, 2261}, {2600, 2615}})},
       960'000,
       (2600 + 7) * 320},
      {"the latest of two pauses wins", {speech_with_pauses(3000, {{2400, 2450}, {2700, 2720}})}, 960'000, (2705 + 7) * 320},
      {"a pause must be silent on both channels", {pause_at_end, speech_only}, 960'000, 960'000},
      {"silent on both", {pause_at_end, Samples(960'000, 0)}, 960'000, 957'440},
      {"a partial frame at the end is not examined", {partial_end}, 960'100, 960'100},
  };
  for (const Case& c : cases) EXPECT_EQ(find_cut(c.channels, c.length), c.cut) << c.what;
}

TEST(SpeechSpans, NothingToUploadWithoutEnoughSpeech) {
  EXPECT_FALSE(speech_spans({}));
  EXPECT_FALSE(speech_spans(Samples(960'000, 0)));
  EXPECT_FALSE(speech_spans(silence_with_speech(3000, {0})));  // windows 0 to 16: 5,120 samples
  Samples noise(960'000);
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = i % 2 == 0 ? loud : -loud;  // RMS 1,000 everywhere
  EXPECT_FALSE(speech_spans(noise));
}

TEST(SpeechSpans, SpansWithContextAndTheirMap) {
  struct Case {
    const char* what;
    std::vector<std::size_t> loud_windows;
    std::vector<Span> map;
  };
  const Case cases[] = {
      {"one speech window", {100}, {{0, 85 * 320, 9'920}}},
      {"close windows merge", {100, 150}, {{0, 85 * 320, (166 - 85) * 320}}},
      {"distant windows stay apart", {100, 160}, {{0, 85 * 320, 9'920}, {13'920, 145 * 320, 9'920}}},
  };
  for (const Case& c : cases) {
    const Samples channel = silence_with_speech(3000, c.loud_windows);
    auto speech = speech_spans(channel);
    ASSERT_TRUE(speech) << c.what;
    EXPECT_EQ(speech->map, c.map) << c.what;
    const Span& last = speech->map.back();
    ASSERT_EQ(speech->compacted.size(), last.out_offset + last.length) << c.what;
    for (const Span& span : speech->map) {
      EXPECT_TRUE(std::equal(channel.begin() + span.src_start, channel.begin() + span.src_start + span.length,
                             speech->compacted.begin() + span.out_offset))
          << c.what;
    }
  }
  auto apart = speech_spans(silence_with_speech(3000, {100, 160}));
  ASSERT_TRUE(apart);
  EXPECT_TRUE(std::all_of(apart->compacted.begin() + 9'920, apart->compacted.begin() + 13'920,
                          [](std::int16_t s) { return s == 0; }));
}

TEST(SpeechSpans, ASpanEndsAtTheChannelsLastSample) {
  Samples channel = silence_with_speech(201, {});
  channel.resize(200 * 320 + 100, 0);
  std::fill(channel.begin() + 190 * 320, channel.end(), loud);
  auto speech = speech_spans(channel);
  ASSERT_TRUE(speech);
  EXPECT_EQ(speech->map, (std::vector<Span>{{0, 175 * 320, 25 * 320 + 100}}));
  EXPECT_EQ(speech->compacted.size(), 25u * 320 + 100);
}

TEST(SourcePosition, MapsBackThroughTheSpans) {
  const std::vector<Span> map{{0, 27'200, 9'920}, {13'920, 57'600, 9'920}};
  const std::pair<std::size_t, std::size_t> cases[] = {
      {0, 27'200},       {5'000, 32'200},  {11'000, 37'120},  // in the gap: end of the span before it
      {13'920, 57'600},  {14'020, 57'700}, {40'000, 67'520},  // past the end: clamped to the last span
  };
  for (auto [compacted, source] : cases) EXPECT_EQ(source_position(map, compacted), source) << compacted;
}

}  // namespace
}  // namespace tirnel::notes_chunks
