#include "local/transcribe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <stop_token>
#include <tuple>

#include "local/decode.h"
#include "local/model_loader.h"
#include "runtime/virtual_clock.h"
#include "scripted_networks.h"
#include "text/text.h"
#include "support/temp_dir.h"
#include "tiny_model.h"

namespace tirnel::local {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace test_models;

std::vector<std::int16_t> tone(std::size_t samples) {
  std::vector<std::int16_t> out(samples);
  for (std::size_t i = 0; i < samples; ++i) out[i] = std::int16_t(8000 * std::sin(double(i) * 0.07));
  return out;
}

// Recognition over scripted models: the n-th encoded window of a recording says `said[n]`.
class TranscribeTest : public ::testing::Test {
 protected:
  void install(std::string_view id) { install_sparse_model(data_.path(), id); }

  runtime::Result<LoadedModel> load(const ModelInfo& model) {
    loads_.push_back(model.id);
    if (auto failure = failures_.find(model.id); failure != failures_.end()) return runtime::fail(failure->second);
    auto networks = std::make_unique<ScriptedNetworks>();
    ScriptedNetworks* raw = networks.get();
    networks_ = raw;
    networks->last = [this, raw](const std::vector<TokenId>& tokens) {
      const std::vector<TokenId>& words = said_.at(std::size_t(raw->encodes - 1));
      const std::size_t step = tokens.size() - 4;
      return favour(step < words.size() ? words[step] : EOT);
    };
    return scripted_model(std::move(networks));
  }

  runtime::Result<std::string> transcribe(std::string_view id, const std::vector<std::int16_t>& samples,
                                          std::uint32_t rate = 16'000) {
    return local::transcribe(cache_, data_.path(), id, samples, rate, "en");
  }

  std::string cached_id() const { return cache_.cached() ? cache_.cached()->id : "(empty)"; }

  runtime::VirtualClock clock_;
  runtime::ScopedClock scoped_{clock_};
  tirnel::testing::TempDir data_;
  std::vector<std::string> loads_;
  ScriptedNetworks* networks_ = nullptr;  // of the model loaded last
  std::map<std::string, std::string> failures_;
  std::vector<std::vector<TokenId>> said_ = {{HELLO}, {WORLD}, {A}};
  ModelCache cache_{[this](const fs::path&, const ModelInfo& model) { return load(model); }};
};

TEST_F(TranscribeTest, UnknownAndMissingModelsFailBeforeLoading) {
  install("base");
  for (std::string_view id : {"Base", "base ", "tiny", ""}) {
    auto result = transcribe(id, tone(100));
    ASSERT_FALSE(result.ok()) << id;
    EXPECT_EQ(result.error(), "Unknown speech model");
  }
  fs::resize_file(model_dir(data_.path(), "base") / "model.safetensors", 290'403'935);
  auto missing = transcribe("base", tone(100));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Download the on-device speech model in Settings first.");
  EXPECT_TRUE(loads_.empty());
}

TEST_F(TranscribeTest, NoSamplesStillLoadAndStampTheModel) {
  install("base");
  clock_.advance(5s);
  EXPECT_EQ(transcribe("base", {}).value(), "");
  EXPECT_EQ(loads_, std::vector<std::string>{"base"});
  ASSERT_TRUE(cache_.cached());
  EXPECT_EQ(cache_.cached()->last_use, clock_.steady_now());
}

TEST_F(TranscribeTest, WindowsOfThirtySecondsAreJoinedByOneBlank) {
  install("base");
  // 61 seconds: a window of sound, a silent one (no text, no blank) and one second of sound.
  std::vector<std::int16_t> samples = tone(976'000);
  std::fill(samples.begin() + 480'000, samples.begin() + 960'000, 0);
  EXPECT_EQ(transcribe("base", samples).value(), "hello world");
}

TEST_F(TranscribeTest, AFailingWindowDropsTheTextOfEarlierOnes) {
  install("base");
  said_[1] = {A, B, D, HELLO, A, B, D, HELLO, A, B, D, HELLO};
  auto result = transcribe("base", tone(1'000'000));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), REPEATED_SENTENCE);
}

TEST_F(TranscribeTest, TheRecordingIsResampledFirst) {
  install("base");
  // 31 seconds at 48 kHz are two windows at 16 kHz.
  said_ = {{HELLO}, {WORLD}};
  EXPECT_EQ(transcribe("base", tone(31 * 48'000), 48'000).value(), "hello world");
}

TEST_F(TranscribeTest, ACachedModelIsReusedAndTheOtherReplacesIt) {
  install("base");
  install("small");
  ASSERT_TRUE(transcribe("base", tone(100)).ok());
  clock_.advance(30s);
  ASSERT_TRUE(transcribe("base", tone(100)).ok());
  EXPECT_EQ(loads_, std::vector<std::string>{"base"});
  EXPECT_EQ(cache_.cached()->last_use, clock_.steady_now());

  ASSERT_TRUE(transcribe("small", tone(100)).ok());
  EXPECT_EQ(loads_, (std::vector<std::string>{"base", "small"}));
  EXPECT_EQ(cached_id(), "small");
}

// A cancel reaches a recognition already running: it stops at the next decoder step, or
// before the encoder pass when it came first.
TEST_F(TranscribeTest, AStopEndsTheRecognitionBetweenDecoderSteps) {
  install("base");
  said_ = {{A, B, D, HELLO, WORLD, A, B, D}, {WORLD}};
  for (const std::size_t stop_at : {0, 1, 3}) {
    std::stop_source stop;
    if (stop_at == 0) stop.request_stop();
    ASSERT_TRUE(transcribe("base", tone(100)).ok());  // loads the networks to watch
    networks_->calls.clear();
    networks_->encodes = 0;
    auto scripted = networks_->last;
    networks_->last = [&, scripted](const std::vector<TokenId>& tokens) {
      if (networks_->calls.size() == stop_at) stop.request_stop();
      return scripted(tokens);
    };
    auto result = local::transcribe(cache_, data_.path(), "base", tone(31 * 16'000), 16'000, "en", stop.get_token());
    networks_->last = scripted;
    ASSERT_FALSE(result.ok()) << stop_at;
    EXPECT_EQ(result.error(), CANCELLED_SENTENCE) << stop_at;
    EXPECT_EQ(networks_->calls.size(), stop_at) << stop_at;
    EXPECT_EQ(networks_->encodes, stop_at == 0 ? 0 : 1) << stop_at;
  }
}

TEST_F(TranscribeTest, AFailedLoadGivesTheLoadersErrorAndKeepsTheCache) {
  install("base");
  install("small");
  ASSERT_TRUE(transcribe("base", tone(100)).ok());
  failures_["small"] = "The weights file model.safetensors has no tensor \"x\".";
  auto result = transcribe("small", tone(100));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), failures_["small"]);
  EXPECT_EQ(cached_id(), "base");
}

TEST_F(TranscribeTest, AFaultInsideTheNetworksIsAnErrorAndFreesTheCache) {
  install("base");
  said_ = {{HELLO}, {HELLO}, {WORLD}};
  ASSERT_TRUE(transcribe("base", tone(100)).ok());
  networks_->fault = true;
  auto faulted = transcribe("base", tone(100));
  ASSERT_FALSE(faulted.ok());
  EXPECT_EQ(faulted.error(), "std::bad_alloc");
  networks_->fault = false;
  EXPECT_EQ(transcribe("base", tone(100)).value(), "world");
  EXPECT_EQ(loads_.size(), 1u);
}

// The whole road on a real model of random weights: loading, resampling, windows, decoding.
TEST(TranscribeRandomModel, EndsWithTextOrOneOfTheSentences) {
  runtime::VirtualClock clock;
  runtime::ScopedClock scoped(clock);
  tirnel::testing::TempDir data;
  install_tiny_model(data.path(), *find_model("base"));
  ModelCache cache(load_model);

  for (std::uint32_t rate : {44'100u, 16'000u}) {
    auto result = transcribe(cache, data.path(), "base", tone(rate * 35), rate, "auto");
    if (result.ok()) {
      EXPECT_EQ(*result, std::string(text::trim(*result)));
    } else {
      EXPECT_TRUE(result.error() == REPEATED_SENTENCE || result.error() == UNCLEAR_SENTENCE) << result.error();
    }
  }
  EXPECT_EQ(transcribe(cache, data.path(), "base", std::vector<std::int16_t>(16'000, 0), 16'000, "en").value(), "");
  ASSERT_TRUE(cache.cached());
  EXPECT_EQ(cache.cached()->id, "base");
}

// The weights that stand in for a real model where a test needs text: the same words, neither
// repeated nor unclear, whatever the audio; fewer words end the same text sooner.
TEST(TranscribeRandomModel, FixedSpeechGivesTheSameWordsWhateverTheAudio) {
  runtime::VirtualClock clock;
  runtime::ScopedClock scoped(clock);
  std::vector<std::int16_t> noise(48'000 * 4);
  std::uint32_t state = 7;
  for (auto& sample : noise) sample = std::int16_t((state = state * 1664525u + 1013904223u) >> 20);

  std::map<std::size_t, std::string> said;
  for (std::size_t words : {6u, 2u}) {
    tirnel::testing::TempDir data;
    install_tiny_model(data.path(), *find_model("base"), tiny_config(), FixedSpeech{.words = words, .end = END_OF_TEXT});
    ModelCache cache(load_model);
    auto first = transcribe(cache, data.path(), "base", tone(16'000 * 3), 16'000, "en");
    ASSERT_TRUE(first.ok()) << first.error();
    for (auto [samples, rate, language] : {std::tuple{tone(44'100 * 7), 44'100u, "auto"}, std::tuple{noise, 48'000u, "en"}}) {
      auto again = transcribe(cache, data.path(), "base", samples, rate, language);
      ASSERT_TRUE(again.ok()) << again.error();
      EXPECT_EQ(*again, *first) << words << " words at " << rate;
    }
    said[words] = *first;
  }
  EXPECT_FALSE(said[2].empty());
  EXPECT_LT(said[2].size(), said[6].size());
  EXPECT_TRUE(said[6].starts_with(said[2])) << said[6] << " / " << said[2];
}

// Every decoder step's logits, in order, of the recognitions run on this thread.
thread_local std::vector<std::vector<float>> steps_on_this_thread;

// Lets each of `size` recognitions on from their first encoder pass once all have come to it,
// so that they are known to run at the same time; or after ten seconds, noting that they did not.
struct Meeting {
  std::mutex mutex;
  std::condition_variable changed;
  int size = 1;
  int arrived = 0;
  bool missed = false;

  void arrive() {
    std::unique_lock lock(mutex);
    ++arrived;
    changed.notify_all();
    if (!changed.wait_for(lock, 10s, [this] { return arrived >= size; })) missed = true;
  }
};

// The real networks, with states that note their steps and meet.
class ObservedNetworks final : public SpeechNetworks {
 public:
  ObservedNetworks(std::unique_ptr<const SpeechNetworks> inner, Meeting& meeting)
      : inner_(std::move(inner)), meeting_(meeting) {}

  std::unique_ptr<SpeechState> new_state() const override {
    return std::make_unique<State>(inner_->new_state(), meeting_);
  }

 private:
  class State final : public SpeechState {
   public:
    State(std::unique_ptr<SpeechState> inner, Meeting& meeting) : inner_(std::move(inner)), meeting_(meeting) {}
    runtime::Status encode(const MelSpectrogram& mel) override {
      if (!met_) meeting_.arrive();
      met_ = true;
      return inner_->encode(mel);
    }
    runtime::Result<StepLogits> decode(std::span<const TokenId> tokens, bool reset, bool with_first) override {
      auto step = inner_->decode(tokens, reset, with_first);
      if (step) steps_on_this_thread.push_back(step->last);
      return step;
    }
    void reset() override { inner_->reset(); }

   private:
    std::unique_ptr<SpeechState> inner_;
    Meeting& meeting_;
    bool met_ = false;
  };

  std::unique_ptr<const SpeechNetworks> inner_;
  Meeting& meeting_;
};

struct Outcome {
  std::string text;  // or the error
  std::vector<std::vector<float>> steps;

  bool operator==(const Outcome&) const = default;
};

// Two recordings recognised on one cached model by two threads at once give what each gives
// alone, step for step: the runs share the weights and nothing else.
TEST(TranscribeRandomModel, RecognitionsOnOneModelRunAtTheSameTimeAsIfAlone) {
  runtime::VirtualClock clock;
  runtime::ScopedClock scoped(clock);
  tirnel::testing::TempDir data;
  install_tiny_model(data.path(), *find_model("base"));
  Meeting meeting;
  int loads = 0;
  ModelCache cache([&](const fs::path& folder, const ModelInfo& model) {
    ++loads;
    auto loaded = load_model(folder, model);
    if (loaded) loaded->networks = std::make_unique<ObservedNetworks>(std::move(loaded->networks), meeting);
    return loaded;
  });
  const struct {
    std::vector<std::int16_t> samples;
    std::uint32_t rate;
    std::string_view language;
  } recordings[] = {{tone(44'100 * 3), 44'100, "auto"}, {tone(16'000 * 5), 16'000, "en"}};
  auto recognise = [&](std::size_t which) {
    steps_on_this_thread.clear();
    const auto& recording = recordings[which];
    auto result = transcribe(cache, data.path(), "base", recording.samples, recording.rate, recording.language);
    return Outcome{result ? *result : result.error(), std::move(steps_on_this_thread)};
  };

  const Outcome alone[] = {recognise(0), recognise(1)};
  ASSERT_FALSE(alone[0].steps.empty());
  ASSERT_NE(alone[0].steps, alone[1].steps);
  meeting.size = meeting.arrived + 2;
  auto first = std::async(std::launch::async, recognise, 0);
  auto second = std::async(std::launch::async, recognise, 1);
  EXPECT_TRUE(first.get() == alone[0]);
  EXPECT_TRUE(second.get() == alone[1]);
  EXPECT_FALSE(meeting.missed);
  EXPECT_EQ(loads, 1);
}

}  // namespace
}  // namespace tirnel::local
