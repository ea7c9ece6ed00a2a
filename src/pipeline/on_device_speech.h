#pragma once
// The on-device speech model as the recording sees it: whether a model is installed, its
// preload when a recording starts, and the recognition of a finished recording. One process
// slot holds it, so that tests can stand a scripted engine in for the real networks.

#include <cstdint>
#include <filesystem>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "platform/service_slot.h"
#include "runtime/error.h"

namespace tirnel::pipeline {

class OnDeviceSpeech {
 public:
  virtual ~OnDeviceSpeech() = default;
  // True when `model` is "base" or "small" and all its files are in the data folder.
  virtual bool installed(const std::filesystem::path& data_folder, std::string_view model) = 0;
  // Blocking; loads the model ahead of use and reports nothing.
  virtual void preload(const std::filesystem::path& data_folder, std::string_view model) = 0;
  // Blocking; the recognised text or the model's error sentence. A stop requested through
  // `stop` ends it early with a failure.
  virtual runtime::Result<std::string> transcribe(const std::filesystem::path& data_folder, std::string_view model,
                                                  std::span<const std::int16_t> samples, std::uint32_t rate,
                                                  std::string_view language, std::stop_token stop) = 0;
};

// The on-device recognition of the process, the real models unless a test installed another.
platform::ServiceSlot<OnDeviceSpeech>& on_device_speech_slot();
inline OnDeviceSpeech& on_device_speech() { return on_device_speech_slot().get(); }

// Body of the unnamed thread that a recording starts when it may be recognised on the PC.
void preload_model_thread(std::filesystem::path data_folder, std::string model);

}  // namespace tirnel::pipeline
