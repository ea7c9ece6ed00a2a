#pragma once
// Audio devices in memory. Tests plug and unplug devices, give them formats and failures,
// choose the default devices of each role, and feed buffers into the capture streams the
// program opened (on the test's thread, standing in for the device's); they read back
// which streams are open and the mute state the program left.

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_host.h"
#include "runtime/clock.h"

namespace tirnel::platform_fake {

class FakeAudioHost final : public platform::AudioHost {
 public:
  struct Device {
    platform::AudioDevice device;
    std::optional<platform::StreamConfig> config;  // none: the configuration cannot be read
    std::string fail_build;              // non-empty: building a stream fails with this text
    std::string fail_start;              // non-empty: starting a stream fails with this text
    // Building an output stream takes this long on the process clock, as with a sound server
    // that is slow to answer.
    runtime::Duration output_delay{};
  };

  FakeAudioHost();
  ~FakeAudioHost() override;

  // The fake system; a device's id is its name. Adding the first device of a kind makes it
  // the default of both roles.
  Device& add_input(const std::string& name, platform::StreamConfig config = {1, 48000, platform::SampleFormat::i16});
  Device& add_output(const std::string& name, platform::StreamConfig config = {2, 48000, platform::SampleFormat::f32});
  // Removes the device and its roles; its open streams report an error and deliver no more.
  void unplug(const std::string& name);
  // Gives a role to a device (an empty name: no device has the role).
  void set_default_input(const std::string& name, platform::DeviceRole role = platform::DeviceRole::console);
  void set_default_output(const std::string& name, platform::DeviceRole role = platform::DeviceRole::console);
  std::string fail_enumeration;  // non-empty: listing the microphones fails
  std::optional<std::string> fail_mute_read;
  std::optional<std::string> fail_mute_set;
  bool muted = false;
  // Runs once inside the next change of the mute state, before it takes effect; the streams
  // go on meanwhile.
  std::function<void()> while_muting;

  // Hands a buffer to every started capture stream of the device (loopback streams for an
  // output); the number of streams it reached.
  template <class Sample>
  std::size_t deliver(const std::string& name, const std::vector<Sample>& samples) {
    std::vector<std::byte> bytes(samples.size() * sizeof(Sample));
    if (!bytes.empty()) std::memcpy(bytes.data(), samples.data(), bytes.size());
    return deliver_bytes(name, bytes);
  }
  std::size_t deliver_bytes(const std::string& name, std::span<const std::byte> bytes);
  // Reports `error` from every open stream of the device.
  void fail_streams(const std::string& name, const std::string& error);
  // Asks every started output stream of the device to fill `bytes` bytes; what they wrote.
  std::vector<std::vector<std::byte>> pull_output(const std::string& name, std::size_t bytes);
  // Tells the watchers that something changed.
  void announce_change();

  // What the program did.
  std::size_t open_streams(const std::string& name) const;
  std::atomic<std::size_t> streams_built{0};  // read by tests while streams are built
  std::size_t mute_calls = 0;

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

  struct Stream;
  struct Watch;
  mutable std::recursive_mutex mutex;

 private:
  Device* find(std::vector<Device>& devices, const std::string& id);
  runtime::Result<std::unique_ptr<platform::AudioStream>> build(std::vector<Device>& devices, const platform::AudioDevice& device,
                                                      std::shared_ptr<Stream> stream);

  std::vector<Device> inputs_;
  std::vector<Device> outputs_;
  std::string input_roles_[2];
  std::string output_roles_[2];
  std::vector<std::shared_ptr<Stream>> streams_;
  std::vector<std::shared_ptr<Watch>> watches_;
};

}  // namespace tirnel::platform_fake
