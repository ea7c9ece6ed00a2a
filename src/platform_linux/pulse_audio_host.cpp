#include "platform_linux/pulse_audio_host.h"

#include <pulse/pulseaudio.h>

#include <charconv>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tirnel::platform_linux {
namespace {

// Holds the main loop's lock; libpulse objects are touched only under it.
class LoopLock {
 public:
  explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
  ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

platform::SampleFormat our_format(pa_sample_format_t format) {
  switch (format) {
    case PA_SAMPLE_U8: return platform::SampleFormat::u8;
    case PA_SAMPLE_S32LE: case PA_SAMPLE_S32BE: return platform::SampleFormat::i32;
    case PA_SAMPLE_FLOAT32LE: case PA_SAMPLE_FLOAT32BE: return platform::SampleFormat::f32;
    case PA_SAMPLE_S24LE: case PA_SAMPLE_S24BE: case PA_SAMPLE_S24_32LE: case PA_SAMPLE_S24_32BE: return platform::SampleFormat::i24;
    default: return platform::SampleFormat::i16;  // 16-bit and the companded 8-bit formats, which the server widens
  }
}

// The server converts byte order and width: streams ask for native little-endian samples.
std::optional<pa_sample_format_t> pulse_format(platform::SampleFormat format) {
  switch (format) {
    case platform::SampleFormat::i16: return PA_SAMPLE_S16LE;
    case platform::SampleFormat::i32: return PA_SAMPLE_S32LE;
    case platform::SampleFormat::f32: return PA_SAMPLE_FLOAT32LE;
    case platform::SampleFormat::u8: return PA_SAMPLE_U8;
    default: return std::nullopt;
  }
}

platform::StreamConfig config_of(const pa_sample_spec& spec) {
  return {static_cast<std::uint16_t>(spec.channels), spec.rate, our_format(spec.format)};
}

}  // namespace

struct PulseAudioHost::Server {
  std::mutex connecting;
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  std::mutex watch_mutex;
  std::vector<std::pair<std::uint64_t, std::function<void()>>> watchers;
  std::uint64_t next_watch = 0;
  // The output this program muted, under the loop's lock: unmuted by name, it needs no answer
  // of the server first, so that a request sent to a server that hangs is carried out once it
  // wakes, even after this program has ended. It is also the output to give back when the
  // default changed meanwhile.
  std::string muted_sink;

  ~Server() {
    if (loop == nullptr) return;
    pa_threaded_mainloop_stop(loop);
    drop_context();
    pa_threaded_mainloop_free(loop);
  }

  void drop_context() {
    if (context == nullptr) return;
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_set_subscribe_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
    context = nullptr;
  }

  std::string error_text() const {
    return std::string("The sound server refused: ") + pa_strerror(context ? pa_context_errno(context) : PA_ERR_CONNECTIONREFUSED);
  }

  static void signal(pa_context*, void* self) { pa_threaded_mainloop_signal(static_cast<Server*>(self)->loop, 0); }

  static void on_event(pa_context*, pa_subscription_event_type_t, std::uint32_t, void* self) {
    auto* server = static_cast<Server*>(self);
    std::lock_guard lock(server->watch_mutex);
    for (auto& [id, changed] : server->watchers) changed();
  }

  // With the loop's lock held: a ready context, connecting (again) when there is none.
  runtime::Status ready() {
    if (context != nullptr && pa_context_get_state(context) == PA_CONTEXT_READY) return {};
    drop_context();
    context = pa_context_new(pa_threaded_mainloop_get_api(loop), "Tirnel");
    pa_context_set_state_callback(context, &Server::signal, this);
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) return runtime::fail(error_text());
    for (;;) {
      pa_context_state_t state = pa_context_get_state(context);
      if (state == PA_CONTEXT_READY) break;
      if (!PA_CONTEXT_IS_GOOD(state)) return runtime::fail(error_text());
      pa_threaded_mainloop_wait(loop);
    }
    pa_context_set_subscribe_callback(context, &Server::on_event, this);
    const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
                                                          PA_SUBSCRIPTION_MASK_SERVER);
    if (pa_operation* op = pa_context_subscribe(context, mask, nullptr, nullptr)) pa_operation_unref(op);
    return {};
  }

  // Starts the loop once; afterwards use lock() and ready().
  runtime::Status start() {
    std::lock_guard lock(connecting);
    if (loop != nullptr) return {};
    loop = pa_threaded_mainloop_new();
    if (loop == nullptr || pa_threaded_mainloop_start(loop) < 0) return runtime::fail(std::string("The sound server's event loop did not start."));
    return {};
  }

  // Waits, with the lock held, until the operation is done; false when it could not start.
  bool wait(pa_operation* op) {
    if (op == nullptr) return false;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop);
    pa_operation_unref(op);
    return true;
  }
};

namespace {

struct Defaults {
  std::string sink;
  std::string source;
};

struct SourceEntry {
  std::string name;
  bool monitor = false;
  pa_sample_spec spec{};
};

struct Query {
  PulseAudioHost::Server* server;
  std::vector<SourceEntry> sources;
  Defaults defaults;
  std::optional<pa_sample_spec> spec;
  bool muted = false;
  bool found = false;
  bool success = false;
};

void on_server_info(pa_context*, const pa_server_info* info, void* data) {
  auto* query = static_cast<Query*>(data);
  if (info != nullptr) {
    query->defaults.sink = info->default_sink_name ? info->default_sink_name : "";
    query->defaults.source = info->default_source_name ? info->default_source_name : "";
  }
  pa_threaded_mainloop_signal(query->server->loop, 0);
}

void on_source(pa_context*, const pa_source_info* info, int eol, void* data) {
  auto* query = static_cast<Query*>(data);
  if (eol == 0 && info != nullptr) {
    query->sources.push_back({info->name, info->monitor_of_sink != PA_INVALID_INDEX, info->sample_spec});
  }
  if (eol != 0) pa_threaded_mainloop_signal(query->server->loop, 0);
}

void on_sink(pa_context*, const pa_sink_info* info, int eol, void* data) {
  auto* query = static_cast<Query*>(data);
  if (eol == 0 && info != nullptr) {
    query->spec = info->sample_spec;
    query->muted = info->mute != 0;
    query->found = true;
  }
  if (eol != 0) pa_threaded_mainloop_signal(query->server->loop, 0);
}

void on_success(pa_context*, int success, void* data) {
  auto* query = static_cast<Query*>(data);
  query->success = success != 0;
  pa_threaded_mainloop_signal(query->server->loop, 0);
}

class PulseStream final : public platform::AudioStream {
 public:
  PulseStream(std::shared_ptr<PulseAudioHost::Server> server, pa_stream* stream, std::string device, platform::CaptureCallback data, platform::OutputCallback fill, platform::StreamErrorCallback error)
      : server_(std::move(server)), stream_(stream), device_(std::move(device)), data_(std::move(data)),
        fill_(std::move(fill)), error_(std::move(error)) {
    pa_stream_set_state_callback(stream_, &PulseStream::on_state, this);
    if (data_) {
      pa_stream_set_read_callback(stream_, &PulseStream::on_read, this);
      pa_stream_set_overflow_callback(stream_, &PulseStream::on_overflow, this);
    } else {
      pa_stream_set_write_callback(stream_, &PulseStream::on_write, this);
      pa_stream_set_underflow_callback(stream_, &PulseStream::on_overflow, this);
    }
  }

  ~PulseStream() override {
    LoopLock lock(server_->loop);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_set_overflow_callback(stream_, nullptr, nullptr);
    pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
  }

  runtime::Status start() override {
    LoopLock lock(server_->loop);
    // Small fragments: the first block arrives within a few milliseconds of the start.
    const std::uint32_t ten_ms = static_cast<std::uint32_t>(pa_usec_to_bytes(10000, pa_stream_get_sample_spec(stream_)));
    pa_buffer_attr attr{static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1),
                        static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1)};
    int connected;
    if (data_) {
      attr.fragsize = ten_ms;
      connected = pa_stream_connect_record(stream_, device_.c_str(), &attr, PA_STREAM_ADJUST_LATENCY);
    } else {
      attr.tlength = 4 * ten_ms;
      connected = pa_stream_connect_playback(stream_, device_.c_str(), &attr, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr);
    }
    if (connected < 0) return runtime::fail(server_->error_text());
    for (;;) {
      pa_stream_state_t state = pa_stream_get_state(stream_);
      if (state == PA_STREAM_READY) break;
      if (!PA_STREAM_IS_GOOD(state)) return runtime::fail(server_->error_text());
      pa_threaded_mainloop_wait(server_->loop);
    }
    started_ = true;
    return {};
  }

 private:
  static void on_state(pa_stream* stream, void* self) {
    auto* me = static_cast<PulseStream*>(self);
    if (me->started_ && !PA_STREAM_IS_GOOD(pa_stream_get_state(stream)) && me->error_) {
      me->error_(me->server_->error_text());
    }
    pa_threaded_mainloop_signal(me->server_->loop, 0);
  }

  static void on_read(pa_stream* stream, std::size_t, void* self) {
    auto* me = static_cast<PulseStream*>(self);
    while (pa_stream_readable_size(stream) > 0) {
      const void* data = nullptr;
      std::size_t bytes = 0;
      if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
      if (data != nullptr) {
        me->data_(std::span(static_cast<const std::byte*>(data), bytes));
      } else {
        me->data_(std::vector<std::byte>(bytes));  // a hole in the recording: silence
      }
      pa_stream_drop(stream);
    }
  }

  static void on_write(pa_stream* stream, std::size_t bytes, void* self) {
    auto* me = static_cast<PulseStream*>(self);
    void* buffer = nullptr;
    if (pa_stream_begin_write(stream, &buffer, &bytes) < 0 || buffer == nullptr) return;
    auto span = std::span(static_cast<std::byte*>(buffer), bytes);
    std::fill(span.begin(), span.end(), std::byte{0});
    me->fill_(span);
    pa_stream_write(stream, buffer, bytes, nullptr, 0, PA_SEEK_RELATIVE);
  }

  static void on_overflow(pa_stream*, void* self) {
    auto* me = static_cast<PulseStream*>(self);
    if (me->error_) me->error_("buffer underrun or overrun");
  }

  std::shared_ptr<PulseAudioHost::Server> server_;
  pa_stream* stream_;
  std::string device_;
  platform::CaptureCallback data_;
  platform::OutputCallback fill_;
  platform::StreamErrorCallback error_;
  bool started_ = false;
};

class PulseWatch final : public platform::DeviceWatch {
 public:
  PulseWatch(std::shared_ptr<PulseAudioHost::Server> server, std::uint64_t id) : server_(std::move(server)), id_(id) {}
  ~PulseWatch() override {
    std::lock_guard lock(server_->watch_mutex);
    std::erase_if(server_->watchers, [&](const auto& entry) { return entry.first == id_; });
  }

 private:
  std::shared_ptr<PulseAudioHost::Server> server_;
  std::uint64_t id_;
};

}  // namespace

PulseAudioHost::PulseAudioHost() : server_(std::make_shared<Server>()) {}
PulseAudioHost::~PulseAudioHost() = default;

namespace {

// Runs `query` with the server ready and the loop locked.
template <class F>
auto with_server(PulseAudioHost::Server& server, F query) -> decltype(query()) {
  if (auto started = server.start(); !started) return runtime::fail(started.take_error());
  LoopLock lock(server.loop);
  if (auto ready = server.ready(); !ready) return runtime::fail(ready.take_error());
  return query();
}

runtime::Result<Defaults> server_defaults(PulseAudioHost::Server& server) {
  Query query{&server};
  if (!server.wait(pa_context_get_server_info(server.context, &on_server_info, &query))) return runtime::fail(server.error_text());
  return query.defaults;
}

runtime::Result<std::vector<SourceEntry>> sources(PulseAudioHost::Server& server) {
  Query query{&server};
  if (!server.wait(pa_context_get_source_info_list(server.context, &on_source, &query))) return runtime::fail(server.error_text());
  return std::move(query.sources);
}

runtime::Result<Query> sink(PulseAudioHost::Server& server, const std::string& name) {
  Query query{&server};
  if (!server.wait(pa_context_get_sink_info_by_name(server.context, name.c_str(), &on_sink, &query)) || !query.found) {
    return runtime::fail(server.error_text());
  }
  return query;
}

struct RecorderQuery {
  PulseAudioHost::Server* server;
  std::set<std::uint32_t> monitors;  // the sources that are a sink's monitor
  std::vector<std::pair<std::uint32_t, platform::Recorder>> recording;  // with the source each records from
};

void on_monitor(pa_context*, const pa_source_info* info, int eol, void* data) {
  auto* query = static_cast<RecorderQuery*>(data);
  if (eol == 0 && info != nullptr && info->monitor_of_sink != PA_INVALID_INDEX) query->monitors.insert(info->index);
  if (eol != 0) pa_threaded_mainloop_signal(query->server->loop, 0);
}

// A client that names no program file (a sandboxed one, some PipeWire clients) is known by
// its application name.
void on_source_output(pa_context*, const pa_source_output_info* info, int eol, void* data) {
  auto* query = static_cast<RecorderQuery*>(data);
  if (eol == 0 && info != nullptr && info->corked == 0) {
    const char* binary = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_BINARY);
    const char* name = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_NAME);
    const char* pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
    platform::Recorder recorder;
    if (pid != nullptr) std::from_chars(pid, pid + std::strlen(pid), recorder.process_id);
    recorder.executable = binary != nullptr ? binary : name != nullptr ? name : "";
    if (!recorder.executable.empty()) query->recording.emplace_back(info->source, std::move(recorder));
  }
  if (eol != 0) pa_threaded_mainloop_signal(query->server->loop, 0);
}

}  // namespace

runtime::Result<std::vector<platform::Recorder>> PulseAudioHost::recorders() {
  return with_server(*server_, [&]() -> runtime::Result<std::vector<platform::Recorder>> {
    RecorderQuery query{server_.get()};
    // Both requests go out before either answer is awaited: one round trip to the server.
    pa_operation* sources = pa_context_get_source_info_list(server_->context, &on_monitor, &query);
    pa_operation* outputs = pa_context_get_source_output_info_list(server_->context, &on_source_output, &query);
    const bool listed = server_->wait(sources);
    if (!server_->wait(outputs) || !listed) return runtime::fail(server_->error_text());
    std::vector<platform::Recorder> found;
    for (auto& [source, recorder] : query.recording) {
      if (!query.monitors.contains(source)) found.push_back(std::move(recorder));
    }
    return found;
  });
}

runtime::Result<std::vector<platform::AudioDevice>> PulseAudioHost::input_devices() {
  return with_server(*server_, [&]() -> runtime::Result<std::vector<platform::AudioDevice>> {
    auto listed = sources(*server_);
    if (!listed) return runtime::fail(listed.take_error());
    std::vector<platform::AudioDevice> devices;
    for (const SourceEntry& source : *listed) {
      if (!source.monitor) devices.push_back({source.name, source.name});
    }
    return devices;
  });
}

std::optional<platform::AudioDevice> PulseAudioHost::default_input(platform::DeviceRole) {
  auto found = with_server(*server_, [&]() -> runtime::Result<std::optional<platform::AudioDevice>> {
    auto defaults = server_defaults(*server_);
    if (!defaults || defaults->source.empty()) return std::optional<platform::AudioDevice>();
    return std::optional<platform::AudioDevice>(platform::AudioDevice{defaults->source, defaults->source});
  });
  return found ? *found : std::nullopt;
}

std::optional<platform::AudioDevice> PulseAudioHost::default_output(platform::DeviceRole) {
  auto found = with_server(*server_, [&]() -> runtime::Result<std::optional<platform::AudioDevice>> {
    auto defaults = server_defaults(*server_);
    if (!defaults || defaults->sink.empty()) return std::optional<platform::AudioDevice>();
    return std::optional<platform::AudioDevice>(platform::AudioDevice{defaults->sink, defaults->sink});
  });
  return found ? *found : std::nullopt;
}

runtime::Result<platform::StreamConfig> PulseAudioHost::input_config(const platform::AudioDevice& device) {
  return with_server(*server_, [&]() -> runtime::Result<platform::StreamConfig> {
    auto listed = sources(*server_);
    if (!listed) return runtime::fail(listed.take_error());
    for (const SourceEntry& source : *listed) {
      if (source.name == device.id) return config_of(source.spec);
    }
    return runtime::fail("The microphone " + device.name + " is gone.");
  });
}

runtime::Result<platform::StreamConfig> PulseAudioHost::output_config(const platform::AudioDevice& device) {
  return with_server(*server_, [&]() -> runtime::Result<platform::StreamConfig> {
    auto found = sink(*server_, device.id);
    if (!found) return runtime::fail(found.take_error());
    return config_of(*found->spec);
  });
}

runtime::Result<std::unique_ptr<platform::AudioStream>> PulseAudioHost::build_capture(const platform::AudioDevice& device, platform::CaptureSource source,
                                                                            const platform::StreamConfig& config, platform::CaptureCallback data,
                                                                            platform::StreamErrorCallback error) {
  return with_server(*server_, [&]() -> runtime::Result<std::unique_ptr<platform::AudioStream>> {
    std::optional<pa_sample_format_t> format = pulse_format(config.format);
    pa_sample_spec spec{format.value_or(PA_SAMPLE_INVALID), config.sample_rate, static_cast<std::uint8_t>(config.channels)};
    if (!format || !pa_sample_spec_valid(&spec)) return runtime::fail(std::string("The sound server cannot capture in this format."));
    pa_stream* stream = pa_stream_new(server_->context, "Tirnel capture", &spec, nullptr);
    if (stream == nullptr) return runtime::fail(server_->error_text());
    std::string from = source == platform::CaptureSource::loopback ? device.id + ".monitor" : device.id;
    return std::unique_ptr<platform::AudioStream>(
        std::make_unique<PulseStream>(server_, stream, std::move(from), std::move(data), nullptr, std::move(error)));
  });
}

runtime::Result<std::unique_ptr<platform::AudioStream>> PulseAudioHost::build_output(const platform::AudioDevice& device, const platform::StreamConfig& config,
                                                                           platform::OutputCallback fill, platform::StreamErrorCallback error) {
  return with_server(*server_, [&]() -> runtime::Result<std::unique_ptr<platform::AudioStream>> {
    std::optional<pa_sample_format_t> format = pulse_format(config.format);
    pa_sample_spec spec{format.value_or(PA_SAMPLE_INVALID), config.sample_rate, static_cast<std::uint8_t>(config.channels)};
    if (!format || !pa_sample_spec_valid(&spec)) return runtime::fail(std::string("The sound server cannot play this format."));
    pa_stream* stream = pa_stream_new(server_->context, "Tirnel playback", &spec, nullptr);
    if (stream == nullptr) return runtime::fail(server_->error_text());
    return std::unique_ptr<platform::AudioStream>(
        std::make_unique<PulseStream>(server_, stream, device.id, nullptr, std::move(fill), std::move(error)));
  });
}

runtime::Result<bool> PulseAudioHost::output_muted() {
  return with_server(*server_, [&]() -> runtime::Result<bool> {
    auto defaults = server_defaults(*server_);
    if (!defaults) return runtime::fail(defaults.take_error());
    auto found = sink(*server_, defaults->sink);
    if (!found) return runtime::fail(found.take_error());
    return found->muted;
  });
}

runtime::Status PulseAudioHost::set_output_muted(bool muted) {
  return with_server(*server_, [&]() -> runtime::Status {
    std::string sink = muted ? std::string() : std::exchange(server_->muted_sink, {});
    if (sink.empty()) {
      auto defaults = server_defaults(*server_);
      if (!defaults) return runtime::fail(defaults.take_error());
      sink = defaults->sink;
    }
    Query query{server_.get()};
    if (!server_->wait(pa_context_set_sink_mute_by_name(server_->context, sink.c_str(), muted ? 1 : 0, &on_success, &query)) ||
        !query.success) {
      return runtime::fail(server_->error_text());
    }
    if (muted) server_->muted_sink = sink;
    return {};
  });
}

std::unique_ptr<platform::DeviceWatch> PulseAudioHost::watch_devices(std::function<void()> changed) {
  // Connecting subscribes to the server's events; a watch made before the server answers
  // starts to hear them once a later call connects.
  (void)with_server(*server_, [] { return runtime::Status{}; });
  std::lock_guard lock(server_->watch_mutex);
  const std::uint64_t id = server_->next_watch++;
  server_->watchers.emplace_back(id, std::move(changed));
  return std::make_unique<PulseWatch>(server_, id);
}

}  // namespace tirnel::platform_linux
