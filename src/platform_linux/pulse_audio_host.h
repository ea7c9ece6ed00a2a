#pragma once
// The audio host on a PulseAudio server (also PipeWire's pulse server). Sources that are
// not monitors are the microphones; what the PC plays is the monitor of a sink. The server
// has no separate communications device: that role resolves to the default one.

#include <memory>

#include "platform/audio_host.h"
#include "platform/meeting_platform.h"

namespace tirnel::platform_linux {

class PulseAudioHost final : public platform::AudioHost {
 public:
  // Connects on first use; calls fail with the server's error while it cannot be reached.
  PulseAudioHost();
  ~PulseAudioHost() override;

  runtime::Result<std::vector<platform::AudioDevice>> input_devices() override;
  std::optional<platform::AudioDevice> default_input(platform::DeviceRole role) override;
  std::optional<platform::AudioDevice> default_output(platform::DeviceRole role) override;
  runtime::Result<platform::StreamConfig> input_config(const platform::AudioDevice& device) override;
  runtime::Result<platform::StreamConfig> output_config(const platform::AudioDevice& device) override;
  runtime::Result<std::unique_ptr<platform::AudioStream>> build_capture(const platform::AudioDevice& device, platform::CaptureSource source,
                                                              const platform::StreamConfig& config, platform::CaptureCallback data,
                                                              platform::StreamErrorCallback error) override;
  runtime::Result<std::unique_ptr<platform::AudioStream>> build_output(const platform::AudioDevice& device, const platform::StreamConfig& config,
                                                             platform::OutputCallback fill, platform::StreamErrorCallback error) override;
  runtime::Result<bool> output_muted() override;
  runtime::Status set_output_muted(bool muted) override;
  std::unique_ptr<platform::DeviceWatch> watch_devices(std::function<void()> changed) override;

  // The programs recording from a microphone (a source that is no sink's monitor) and not
  // paused, by their client's program file.
  runtime::Result<std::vector<platform::Recorder>> recorders();

  struct Server;

 private:
  std::shared_ptr<Server> server_;
};

}  // namespace tirnel::platform_linux
