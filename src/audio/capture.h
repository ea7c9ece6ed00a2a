#pragma once
// Capture streams that turn whatever a device delivers into blocks of 16-bit mono samples
// at the device's own rate, sent into a channel; the dictation microphone built on them.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/sample_convert.h"
#include "platform/audio_host.h"
#include "runtime/channel.h"
#include "runtime/error.h"

namespace tirnel::audio {

using AudioSink = runtime::Sender<Block>;
// Set by a stream's error callback when the stream must be opened anew.
using RestartFlag = std::shared_ptr<std::atomic<bool>>;

// A running stream and the rate of its blocks; dropping it stops the device and closes
// the stream's channel.
struct OpenStream {
  std::unique_ptr<platform::AudioStream> stream;
  std::uint32_t sample_rate = 0;
};

// The microphone with that exact name; the default microphone when the name is empty,
// unknown, or the devices cannot be listed.
std::optional<platform::AudioDevice> find_input_device(const std::string& name);

// Opens the named microphone (see find_input_device) for a dictation.
runtime::Result<OpenStream, runtime::Error> open_microphone(const std::string& name, AudioSink sink);

// Builds and starts a stream on a device whose configuration the caller read: an input, or
// an output captured by loopback.
runtime::Result<OpenStream, runtime::Error> build_capture_stream(const platform::AudioDevice& device,
                                                                  platform::CaptureSource source,
                                                                  const platform::StreamConfig& config, AudioSink sink,
                                                                  RestartFlag restart);

// The data callback for a supported format; none for the others.
std::optional<platform::CaptureCallback> capture_callback(const platform::StreamConfig& config, AudioSink sink);

// The error callback: logs every error but an underrun or overrun, and asks for a restart.
void log_stream_error(const RestartFlag& restart, const std::string& error);

// The names of the microphones in the host's order; empty when they cannot be listed.
std::vector<std::string> list_microphones();

}  // namespace tirnel::audio
