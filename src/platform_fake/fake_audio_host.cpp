#include "platform_fake/fake_audio_host.h"

#include <algorithm>
#include <utility>

namespace tirnel::platform_fake {

struct FakeAudioHost::Stream {
  std::string device;
  bool output = false;
  bool started = false;
  bool open = true;
  platform::CaptureCallback data;
  platform::OutputCallback fill;
  platform::StreamErrorCallback error;
};

struct FakeAudioHost::Watch {
  std::function<void()> changed;
  bool open = true;
};

namespace {

std::size_t role_index(platform::DeviceRole role) { return role == platform::DeviceRole::console ? 0 : 1; }

class FakeStreamHandle final : public platform::AudioStream {
 public:
  FakeStreamHandle(FakeAudioHost& host, std::shared_ptr<FakeAudioHost::Stream> stream, std::string fail_start)
      : host_(host), stream_(std::move(stream)), fail_start_(std::move(fail_start)) {}
  // Like a real stream, a dropped one lets go of its callbacks (and what they hold).
  ~FakeStreamHandle() override {
    std::lock_guard lock(host_.mutex);
    stream_->open = false;
    stream_->data = nullptr;
    stream_->fill = nullptr;
    stream_->error = nullptr;
  }
  runtime::Status start() override {
    if (!fail_start_.empty()) return runtime::fail(fail_start_);
    std::lock_guard lock(host_.mutex);
    stream_->started = true;
    return {};
  }

 private:
  FakeAudioHost& host_;
  std::shared_ptr<FakeAudioHost::Stream> stream_;
  std::string fail_start_;
};

class FakeWatchHandle final : public platform::DeviceWatch {
 public:
  FakeWatchHandle(FakeAudioHost& host, std::shared_ptr<FakeAudioHost::Watch> watch) : host_(host), watch_(std::move(watch)) {}
  ~FakeWatchHandle() override {
    std::lock_guard lock(host_.mutex);
    watch_->open = false;
  }

 private:
  FakeAudioHost& host_;
  std::shared_ptr<FakeAudioHost::Watch> watch_;
};

}  // namespace

FakeAudioHost::FakeAudioHost() = default;
FakeAudioHost::~FakeAudioHost() = default;

FakeAudioHost::Device& FakeAudioHost::add_input(const std::string& name, platform::StreamConfig config) {
  std::lock_guard lock(mutex);
  if (inputs_.empty()) input_roles_[0] = input_roles_[1] = name;
  return inputs_.emplace_back(Device{{name, name}, config, {}, {}, {}});
}

FakeAudioHost::Device& FakeAudioHost::add_output(const std::string& name, platform::StreamConfig config) {
  std::lock_guard lock(mutex);
  if (outputs_.empty()) output_roles_[0] = output_roles_[1] = name;
  return outputs_.emplace_back(Device{{name, name}, config, {}, {}, {}});
}

void FakeAudioHost::unplug(const std::string& name) {
  std::lock_guard lock(mutex);
  std::erase_if(inputs_, [&](const Device& d) { return d.device.id == name; });
  std::erase_if(outputs_, [&](const Device& d) { return d.device.id == name; });
  for (std::string* role : {&input_roles_[0], &input_roles_[1], &output_roles_[0], &output_roles_[1]}) {
    if (*role == name) role->clear();
  }
  for (auto& stream : streams_) {
    if (stream->open && stream->device == name) {
      if (stream->error) stream->error("The device was removed.");
      stream->started = false;
    }
  }
}

void FakeAudioHost::set_default_input(const std::string& name, platform::DeviceRole role) {
  std::lock_guard lock(mutex);
  input_roles_[role_index(role)] = name;
}

void FakeAudioHost::set_default_output(const std::string& name, platform::DeviceRole role) {
  std::lock_guard lock(mutex);
  output_roles_[role_index(role)] = name;
}

std::size_t FakeAudioHost::deliver_bytes(const std::string& name, std::span<const std::byte> bytes) {
  std::lock_guard lock(mutex);
  std::size_t reached = 0;
  for (auto& stream : streams_) {
    if (stream->open && stream->started && !stream->output && stream->device == name) {
      stream->data(bytes);
      ++reached;
    }
  }
  return reached;
}

void FakeAudioHost::fail_streams(const std::string& name, const std::string& error) {
  std::lock_guard lock(mutex);
  for (auto& stream : streams_) {
    if (stream->open && stream->device == name && stream->error) stream->error(error);
  }
}

std::vector<std::vector<std::byte>> FakeAudioHost::pull_output(const std::string& name, std::size_t bytes) {
  std::lock_guard lock(mutex);
  std::vector<std::vector<std::byte>> filled;
  for (auto& stream : streams_) {
    if (stream->open && stream->started && stream->output && stream->device == name) {
      std::vector<std::byte> buffer(bytes, std::byte{0x5a});
      stream->fill(buffer);
      filled.push_back(std::move(buffer));
    }
  }
  return filled;
}

void FakeAudioHost::announce_change() {
  std::lock_guard lock(mutex);
  for (auto& watch : watches_) {
    if (watch->open) watch->changed();
  }
}

std::size_t FakeAudioHost::open_streams(const std::string& name) const {
  std::lock_guard lock(mutex);
  return static_cast<std::size_t>(std::count_if(streams_.begin(), streams_.end(), [&](const auto& stream) {
    return stream->open && stream->started && stream->device == name;
  }));
}

FakeAudioHost::Device* FakeAudioHost::find(std::vector<Device>& devices, const std::string& id) {
  auto found = std::find_if(devices.begin(), devices.end(), [&](const Device& d) { return d.device.id == id; });
  return found == devices.end() ? nullptr : &*found;
}

runtime::Result<std::vector<platform::AudioDevice>> FakeAudioHost::input_devices() {
  std::lock_guard lock(mutex);
  if (!fail_enumeration.empty()) return runtime::fail(fail_enumeration);
  std::vector<platform::AudioDevice> devices;
  for (const Device& d : inputs_) devices.push_back(d.device);
  return devices;
}

std::optional<platform::AudioDevice> FakeAudioHost::default_input(platform::DeviceRole role) {
  std::lock_guard lock(mutex);
  Device* device = find(inputs_, input_roles_[role_index(role)]);
  if (device == nullptr) return std::nullopt;
  return device->device;
}

std::optional<platform::AudioDevice> FakeAudioHost::default_output(platform::DeviceRole role) {
  std::lock_guard lock(mutex);
  Device* device = find(outputs_, output_roles_[role_index(role)]);
  if (device == nullptr) return std::nullopt;
  return device->device;
}

runtime::Result<platform::StreamConfig> FakeAudioHost::input_config(const platform::AudioDevice& device) {
  std::lock_guard lock(mutex);
  Device* found = find(inputs_, device.id);
  if (found == nullptr || !found->config) return runtime::fail(std::string("The device does not capture."));
  return *found->config;
}

runtime::Result<platform::StreamConfig> FakeAudioHost::output_config(const platform::AudioDevice& device) {
  std::lock_guard lock(mutex);
  Device* found = find(outputs_, device.id);
  if (found == nullptr || !found->config) return runtime::fail(std::string("The device does not play."));
  return *found->config;
}

runtime::Result<std::unique_ptr<platform::AudioStream>> FakeAudioHost::build(std::vector<Device>& devices, const platform::AudioDevice& device,
                                                                   std::shared_ptr<Stream> stream) {
  Device* found = find(devices, device.id);
  if (found == nullptr) return runtime::fail(std::string("The device is gone."));
  if (!found->fail_build.empty()) return runtime::fail(found->fail_build);
  ++streams_built;
  streams_.push_back(stream);
  return std::unique_ptr<platform::AudioStream>(std::make_unique<FakeStreamHandle>(*this, std::move(stream), found->fail_start));
}

runtime::Result<std::unique_ptr<platform::AudioStream>> FakeAudioHost::build_capture(const platform::AudioDevice& device, platform::CaptureSource source,
                                                                           const platform::StreamConfig&, platform::CaptureCallback data,
                                                                           platform::StreamErrorCallback error) {
  std::lock_guard lock(mutex);
  auto stream = std::make_shared<Stream>(Stream{device.id, false, false, true, std::move(data), nullptr, std::move(error)});
  return build(source == platform::CaptureSource::input ? inputs_ : outputs_, device, std::move(stream));
}

runtime::Result<std::unique_ptr<platform::AudioStream>> FakeAudioHost::build_output(const platform::AudioDevice& device, const platform::StreamConfig&,
                                                                          platform::OutputCallback fill, platform::StreamErrorCallback error) {
  runtime::Duration delay{};
  {
    std::lock_guard lock(mutex);
    if (Device* found = find(outputs_, device.id)) delay = found->output_delay;
  }
  if (delay.count() > 0) runtime::clock().sleep_for(delay);
  std::lock_guard lock(mutex);
  auto stream = std::make_shared<Stream>(Stream{device.id, true, false, true, nullptr, std::move(fill), std::move(error)});
  return build(outputs_, device, std::move(stream));
}

runtime::Result<bool> FakeAudioHost::output_muted() {
  std::lock_guard lock(mutex);
  if (fail_mute_read) return runtime::fail(*fail_mute_read);
  if (find(outputs_, output_roles_[0]) == nullptr) return runtime::fail(std::string("No output device."));
  return muted;
}

runtime::Status FakeAudioHost::set_output_muted(bool value) {
  std::function<void()> during;
  {
    std::lock_guard lock(mutex);
    ++mute_calls;
    if (fail_mute_set) return runtime::fail(*fail_mute_set);
    if (find(outputs_, output_roles_[0]) == nullptr) return runtime::fail(std::string("No output device."));
    during = std::exchange(while_muting, nullptr);
  }
  // Outside the lock, as a slow sound server holds no device: the streams go on meanwhile.
  if (during) during();
  std::lock_guard lock(mutex);
  muted = value;
  return {};
}

std::unique_ptr<platform::DeviceWatch> FakeAudioHost::watch_devices(std::function<void()> changed) {
  std::lock_guard lock(mutex);
  auto watch = std::make_shared<Watch>(Watch{std::move(changed), true});
  watches_.push_back(watch);
  return std::make_unique<FakeWatchHandle>(*this, std::move(watch));
}

}  // namespace tirnel::platform_fake
