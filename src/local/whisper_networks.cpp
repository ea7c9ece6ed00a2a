#include "local/whisper_networks.h"

#include <optional>
#include <utility>

#include "local/safetensors.h"
#include "local/whisper.h"

namespace tirnel::local {

namespace {

class WhisperState final : public SpeechState {
 public:
  explicit WhisperState(const WhisperModel& model) : model_(model) {}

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
    StepLogits logits{model_.logits(hidden->last()), {}};
    if (with_first) {
      if (hidden->first_position != 0)
        return runtime::fail(std::string("The decoder did not compute the start of transcript again."));
      logits.first = model_.logits(hidden->row(0));
    }
    return logits;
  }

  void reset() override { decoder_.reset(); }

 private:
  const WhisperModel& model_;
  DecoderState decoder_;
  std::optional<AudioFeatures> audio_;
};

class WhisperNetworks final : public SpeechNetworks {
 public:
  explicit WhisperNetworks(WhisperModel model) : model_(std::move(model)) {}

  std::unique_ptr<SpeechState> new_state() const override { return std::make_unique<WhisperState>(model_); }

 private:
  // Its tensors hold the weights file's mapping.
  const WhisperModel model_;
};

}  // namespace

runtime::Result<std::unique_ptr<SpeechNetworks>> open_whisper_networks(const WhisperConfig& config,
                                                                       const std::filesystem::path& weights) {
  auto file = SafeTensors::open(weights);
  if (!file) return runtime::fail(file.take_error());
  auto model = WhisperModel::build(config, file.value());
  if (!model) return runtime::fail(model.take_error());
  return std::unique_ptr<SpeechNetworks>(std::make_unique<WhisperNetworks>(std::move(model.value())));
}

}  // namespace tirnel::local
