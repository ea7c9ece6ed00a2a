#include "pipeline/on_device_speech.h"

#include "local/model_loader.h"
#include "local/models.h"
#include "local/transcribe.h"

namespace tirnel::pipeline {
namespace {

class LocalModels final : public OnDeviceSpeech {
 public:
  bool installed(const std::filesystem::path& data_folder, std::string_view model) override {
    const local::ModelInfo* entry = local::find_model(model);
    return entry != nullptr && local::model_installed(data_folder, *entry);
  }
  void preload(const std::filesystem::path& data_folder, std::string_view model) override {
    local::preload_model(data_folder, model);
  }
  runtime::Result<std::string> transcribe(const std::filesystem::path& data_folder, std::string_view model,
                                          std::span<const std::int16_t> samples, std::uint32_t rate,
                                          std::string_view language, std::stop_token stop) override {
    return local::transcribe(data_folder, model, samples, rate, language, std::move(stop));
  }
};

}  // namespace

platform::ServiceSlot<OnDeviceSpeech>& on_device_speech_slot() {
  static LocalModels models;
  static platform::ServiceSlot<OnDeviceSpeech> slot(models);
  return slot;
}

void preload_model_thread(std::filesystem::path data_folder, std::string model) {
  on_device_speech().preload(data_folder, model);
}

}  // namespace tirnel::pipeline
