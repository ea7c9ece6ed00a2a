#pragma once
// The Whisper networks behind the decoding seam: the model's weights are shared, and each
// state holds the encoder's output of its last window and gives it to every decoder step.

#include <filesystem>
#include <memory>

#include "local/speech_networks.h"
#include "local/whisper_config.h"
#include "runtime/error.h"

namespace tirnel::local {

// The networks of `config` over the weights in `weights` (a safetensors file, memory-mapped).
runtime::Result<std::unique_ptr<SpeechNetworks>> open_whisper_networks(const WhisperConfig& config,
                                                                       const std::filesystem::path& weights);

}  // namespace tirnel::local
