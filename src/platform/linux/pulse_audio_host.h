#pragma once
// The audio host on a PulseAudio server (also PipeWire's pulse server). Sources that are
// not monitors are the microphones; what the PC plays is the monitor of a sink. The server
// has no separate communications device: that role resolves to the default one.

#include <memory>

#include "platform/audio_host.h"

namespace tirnel::platform {

class PulseAudioHost final : public AudioHost {
 public:
  // Connects on first use; calls fail with the server's error while it cannot be reached.
  PulseAudioHost();
  ~PulseAudioHost() override;

  runtime::Result<std::vector<AudioDevice>> input_devices() override;
  std::optional<AudioDevice> default_input(DeviceRole role) override;
  std::optional<AudioDevice> default_output(DeviceRole role) override;
  runtime::Result<StreamConfig> input_config(const AudioDevice& device) override;
  runtime::Result<StreamConfig> output_config(const AudioDevice& device) override;
  runtime::Result<std::unique_ptr<AudioStream>> build_capture(const AudioDevice& device, CaptureSource source,
                                                              const StreamConfig& config, CaptureCallback data,
                                                              StreamErrorCallback error) override;
  runtime::Result<std::unique_ptr<AudioStream>> build_output(const AudioDevice& device, const StreamConfig& config,
                                                             OutputCallback fill, StreamErrorCallback error) override;
  runtime::Result<bool> output_muted() override;
  runtime::Status set_output_muted(bool muted) override;
  std::unique_ptr<DeviceWatch> watch_devices(std::function<void()> changed) override;

  struct Server;

 private:
  std::shared_ptr<Server> server_;
};

}  // namespace tirnel::platform
