#include "platform/audio_host.h"

namespace tirnel::platform {
namespace {

constexpr std::string_view no_devices = "No audio devices are available on this system.";

class NoAudioHost final : public AudioHost {
 public:
  runtime::Result<std::vector<AudioDevice>> input_devices() override { return std::vector<AudioDevice>{}; }
  std::optional<AudioDevice> default_input(DeviceRole) override { return std::nullopt; }
  std::optional<AudioDevice> default_output(DeviceRole) override { return std::nullopt; }
  runtime::Result<StreamConfig> input_config(const AudioDevice&) override { return runtime::fail(std::string(no_devices)); }
  runtime::Result<StreamConfig> output_config(const AudioDevice&) override { return runtime::fail(std::string(no_devices)); }
  runtime::Result<std::unique_ptr<AudioStream>> build_capture(const AudioDevice&, CaptureSource, const StreamConfig&,
                                                              CaptureCallback, StreamErrorCallback) override {
    return runtime::fail(std::string(no_devices));
  }
  runtime::Result<std::unique_ptr<AudioStream>> build_output(const AudioDevice&, const StreamConfig&, OutputCallback,
                                                             StreamErrorCallback) override {
    return runtime::fail(std::string(no_devices));
  }
  runtime::Result<bool> output_muted() override { return runtime::fail(std::string(no_devices)); }
  runtime::Status set_output_muted(bool) override { return runtime::fail(std::string(no_devices)); }
  std::unique_ptr<DeviceWatch> watch_devices(std::function<void()>) override { return std::make_unique<DeviceWatch>(); }
};

NoAudioHost no_host;
ServiceSlot<AudioHost> audio_host_slot{no_host};

}  // namespace

std::string_view format_name(SampleFormat format) {
  switch (format) {
    case SampleFormat::i8: return "I8";
    case SampleFormat::i16: return "I16";
    case SampleFormat::i24: return "I24";
    case SampleFormat::i32: return "I32";
    case SampleFormat::i64: return "I64";
    case SampleFormat::u8: return "U8";
    case SampleFormat::u16: return "U16";
    case SampleFormat::u24: return "U24";
    case SampleFormat::u32: return "U32";
    case SampleFormat::u64: return "U64";
    case SampleFormat::f32: return "F32";
    case SampleFormat::f64: return "F64";
    case SampleFormat::dsd_u8: return "DsdU8";
    case SampleFormat::dsd_u16: return "DsdU16";
    case SampleFormat::dsd_u32: return "DsdU32";
  }
  return "?";
}

std::size_t format_bytes(SampleFormat format) {
  switch (format) {
    case SampleFormat::i8: case SampleFormat::u8: case SampleFormat::dsd_u8: return 1;
    case SampleFormat::i16: case SampleFormat::u16: case SampleFormat::dsd_u16: return 2;
    case SampleFormat::i24: case SampleFormat::u24: return 3;
    case SampleFormat::i32: case SampleFormat::u32: case SampleFormat::f32: case SampleFormat::dsd_u32: return 4;
    case SampleFormat::i64: case SampleFormat::u64: case SampleFormat::f64: return 8;
  }
  return 1;
}

AudioHost& audio_host() { return audio_host_slot.get(); }

ScopedAudioHost::ScopedAudioHost(AudioHost& replacement) : ScopedService(audio_host_slot, replacement) {}

}  // namespace tirnel::platform
