#include "audio/capture.h"

#include <fmt/format.h>

#include "runtime/log.h"

namespace tirnel::audio {
namespace {

using platform::SampleFormat;

template <class Sample>
platform::CaptureCallback mixing_into(std::size_t channels, AudioSink sink) {
  auto shared = std::make_shared<AudioSink>(std::move(sink));
  return [channels, shared](std::span<const std::byte> bytes) {
    // A closed channel means nobody listens any more: the block is dropped.
    (void)shared->try_send(downmix_to_mono<Sample>(bytes, channels));
  };
}

runtime::Result<OpenStream, runtime::Error> start_stream(const platform::AudioDevice& device,
                                                         platform::CaptureSource source,
                                                         const platform::StreamConfig& config, AudioSink sink,
                                                         RestartFlag restart, std::string_view unsupported) {
  std::optional<platform::CaptureCallback> data = capture_callback(config, std::move(sink));
  if (!data) return runtime::fail(runtime::Error(fmt::format("{}{}", unsupported, platform::format_name(config.format))));
  auto built = platform::audio_host().build_capture(device, source, config, std::move(*data),
                                                    [restart](const std::string& error) { log_stream_error(restart, error); });
  if (!built) return runtime::fail(runtime::Error(built.take_error()));
  std::unique_ptr<platform::AudioStream> stream = std::move(built).value();
  runtime::Status started = stream->start();
  if (!started) return runtime::fail(runtime::Error(started.take_error()));
  return OpenStream{std::move(stream), config.sample_rate};
}

}  // namespace

std::optional<platform::AudioDevice> find_input_device(const std::string& name) {
  platform::AudioHost& host = platform::audio_host();
  if (!name.empty()) {
    auto devices = host.input_devices();
    if (devices) {
      for (platform::AudioDevice& device : *devices) {
        if (device.name == name) return std::move(device);
      }
    }
  }
  return host.default_input(platform::DeviceRole::console);
}

std::optional<platform::CaptureCallback> capture_callback(const platform::StreamConfig& config, AudioSink sink) {
  switch (config.format) {
    case SampleFormat::i16: return mixing_into<std::int16_t>(config.channels, std::move(sink));
    case SampleFormat::i32: return mixing_into<std::int32_t>(config.channels, std::move(sink));
    case SampleFormat::u16: return mixing_into<std::uint16_t>(config.channels, std::move(sink));
    case SampleFormat::f32: return mixing_into<float>(config.channels, std::move(sink));
    default: return std::nullopt;
  }
}

runtime::Result<OpenStream, runtime::Error> open_microphone(const std::string& name, AudioSink sink) {
  std::optional<platform::AudioDevice> device = find_input_device(name);
  if (!device) return runtime::fail(runtime::Error("no microphone found"));
  auto config = platform::audio_host().input_config(*device);
  if (!config) return runtime::fail(runtime::Error("microphone unavailable", runtime::Error(config.take_error())));
  // A configuration without channels would leave every frame empty.
  if (config->channels == 0) {
    return runtime::fail(runtime::Error("microphone unavailable", runtime::Error("the device reports no channels")));
  }
  return start_stream(*device, platform::CaptureSource::input, *config, std::move(sink), nullptr,
                      "unsupported mic sample format: ");
}

runtime::Result<OpenStream, runtime::Error> build_capture_stream(const platform::AudioDevice& device,
                                                                  platform::CaptureSource source,
                                                                  const platform::StreamConfig& config, AudioSink sink,
                                                                  RestartFlag restart) {
  return start_stream(device, source, config, std::move(sink), std::move(restart), "unsupported sample format: ");
}

void log_stream_error(const RestartFlag& restart, const std::string& error) {
  if (error.find("underrun or overrun") != std::string::npos) return;
  runtime::log(fmt::format("audio error: {}", error));
  if (restart) restart->store(true);
}

std::vector<std::string> list_microphones() {
  std::vector<std::string> names;
  auto devices = platform::audio_host().input_devices();
  if (!devices) return names;
  for (const platform::AudioDevice& device : *devices) names.push_back(device.name);
  return names;
}

}  // namespace tirnel::audio
