#include "local/whisper_networks.h"

#include <mutex>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "local/safetensors.h"
#include "local/whisper.h"
#include "local/whisper_weights.h"

namespace tirnel::local {

namespace {

// The decoder states of ended recognitions, handed to the next ones: a fresh state's caches,
// tens of megabytes, would cost the first step of every recognition their page faults.
class SpareStates {
 public:
  DecoderState take() {
    std::lock_guard lock(mutex_);
    if (spare_.empty()) return {};
    DecoderState state = std::move(spare_.back());
    spare_.pop_back();
    return state;
  }

  // Called from a destructor: when memory runs out the state is let go instead of kept.
  void give_back(DecoderState state) noexcept {
    state.reset();
    std::lock_guard lock(mutex_);
    try {
      spare_.push_back(std::move(state));
    } catch (const std::bad_alloc&) {
    }
  }

 private:
  std::mutex mutex_;
  std::vector<DecoderState> spare_;
};

class WhisperState final : public SpeechState {
 public:
  WhisperState(const WhisperModel& model, SpareStates& spare) : model_(model), spare_(spare), decoder_(spare.take()) {}
  ~WhisperState() override { spare_.give_back(std::move(decoder_)); }

  runtime::Status encode(const MelSpectrogram& mel) override {
    audio_.reset();
    auto features = model_.encode(mel.values, mel.frames);
    if (!features) return runtime::fail(features.take_error());
    audio_ = std::move(features.value());
    return {};
  }

  runtime::Result<StepLogits> decode(std::span<const TokenId> tokens, bool reset, bool with_first) override {
    if (!audio_) return runtime::fail(std::string("The decoder has no audio features: no window was encoded."));
    auto hidden = model_.decode(decoder_, tokens, *audio_, reset);
    if (!hidden) return runtime::fail(hidden.take_error());
    if (!with_first) return StepLogits{model_.logits(hidden->last()), {}};
    if (hidden->first_position != 0)
      return runtime::fail(std::string("The decoder did not compute the start of transcript again."));
    auto [first, last] = model_.logits(hidden->row(0), hidden->last());
    return StepLogits{std::move(last), std::move(first)};
  }

  void reset() override { decoder_.reset(); }

 private:
  const WhisperModel& model_;
  SpareStates& spare_;
  DecoderState decoder_;
  std::optional<AudioFeatures> audio_;
};

class WhisperNetworks final : public SpeechNetworks {
 public:
  explicit WhisperNetworks(WhisperModel model) : model_(std::move(model)) {}

  std::unique_ptr<SpeechState> new_state() const override { return std::make_unique<WhisperState>(model_, spare_); }

 private:
  // Its tensors hold the weights file's mapping.
  const WhisperModel model_;
  mutable SpareStates spare_;  // safe to use from any thread
};

}  // namespace

runtime::Result<std::unique_ptr<SpeechNetworks>> open_whisper_networks(const WhisperConfig& config,
                                                                       const std::filesystem::path& weights) {
  auto file = SafeTensors::open(weights, whisper_header_bound(config));
  if (!file) return runtime::fail(file.take_error());
  auto model = WhisperModel::build(config, file.value());
  if (!model) return runtime::fail(model.take_error());
  return std::unique_ptr<SpeechNetworks>(std::make_unique<WhisperNetworks>(std::move(model.value())));
}

}  // namespace tirnel::local
