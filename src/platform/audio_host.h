#pragma once
// The system's audio devices: microphones, what the speakers play (captured by loopback),
// the default devices by role, capture and output streams, and the mute of the default
// output. Streams deliver and ask for samples in the device's own format, on a thread of
// the host's; dropping a stream stops it and releases its callbacks.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/service_slot.h"
#include "runtime/error.h"

namespace tirnel::platform {

enum class SampleFormat { i8, i16, i24, i32, i64, u8, u16, u24, u32, u64, f32, f64, dsd_u8, dsd_u16, dsd_u32 };

// The short name of a format: "I16", "F32", "DsdU8", ...
std::string_view format_name(SampleFormat format);
// Bytes per sample; 3 for the packed 24-bit formats.
std::size_t format_bytes(SampleFormat format);

struct StreamConfig {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  SampleFormat format = SampleFormat::i16;
};

struct AudioDevice {
  std::string id;    // stable while the device is present
  std::string name;  // the display name: what the user picks and settings store
  bool operator==(const AudioDevice&) const = default;
};

// The role a default device plays: everyday sound, or calls.
enum class DeviceRole { console, communications };

// Where a capture stream takes its samples from: a microphone, or what an output plays.
enum class CaptureSource { input, loopback };

// One buffer of interleaved samples in the stream's format.
using CaptureCallback = std::function<void(std::span<const std::byte> samples)>;
// A buffer to fill with interleaved samples in the stream's format.
using OutputCallback = std::function<void(std::span<std::byte> samples)>;
// The host's description of a stream failure; the stream runs on where it can.
using StreamErrorCallback = std::function<void(const std::string& error)>;

class AudioStream {
 public:
  virtual ~AudioStream() = default;
  virtual runtime::Status start() = 0;
};

// Keeps a device-change watch alive; dropping it ends the watch.
class DeviceWatch {
 public:
  virtual ~DeviceWatch() = default;
};

class AudioHost {
 public:
  virtual ~AudioHost() = default;

  // Every microphone, in the host's order.
  virtual runtime::Result<std::vector<AudioDevice>> input_devices() = 0;
  // The default microphone or output for a role; none when there is none.
  virtual std::optional<AudioDevice> default_input(DeviceRole role) = 0;
  virtual std::optional<AudioDevice> default_output(DeviceRole role) = 0;

  virtual runtime::Result<StreamConfig> input_config(const AudioDevice& device) = 0;
  virtual runtime::Result<StreamConfig> output_config(const AudioDevice& device) = 0;

  // A capture stream of `device` (an input, or an output for loopback), not yet started.
  virtual runtime::Result<std::unique_ptr<AudioStream>> build_capture(const AudioDevice& device, CaptureSource source,
                                                                      const StreamConfig& config, CaptureCallback data,
                                                                      StreamErrorCallback error) = 0;
  // A playback stream on an output device, not yet started.
  virtual runtime::Result<std::unique_ptr<AudioStream>> build_output(const AudioDevice& device, const StreamConfig& config,
                                                                     OutputCallback fill, StreamErrorCallback error) = 0;

  // The system-wide mute of the default output, looked up afresh at each call.
  virtual runtime::Result<bool> output_muted() = 0;
  virtual runtime::Status set_output_muted(bool muted) = 0;

  // Calls `changed`, on a thread of the host's, whenever devices come, go or change role.
  virtual std::unique_ptr<DeviceWatch> watch_devices(std::function<void()> changed) = 0;
};

// The process's audio host. Until one is installed it is one without devices.
AudioHost& audio_host();

// Installs `replacement` as the process's audio host for the life of this object.
class ScopedAudioHost : public ScopedService<AudioHost> {
 public:
  explicit ScopedAudioHost(AudioHost& replacement);
};

}  // namespace tirnel::platform
