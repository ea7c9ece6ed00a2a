#include "reader/output.h"

#include <chrono>
#include <cstddef>
#include <span>

#include <fmt/format.h>

#include "platform/audio_host.h"
#include "reader/fill_output.h"
#include "reader/output_error.h"
#include "runtime/clock.h"
#include "runtime/thread.h"

namespace tirnel::reader {
namespace {

using namespace std::chrono_literals;
constexpr const char* cant_use = "Couldn't use the speakers.";

template <class Sample>
platform::OutputCallback feeder(std::shared_ptr<ReadSource> source) {
  return [source](std::span<std::byte> bytes) {
    std::span<Sample> samples(reinterpret_cast<Sample*>(bytes.data()), bytes.size() / sizeof(Sample));
    fill_output(samples, source->channels, [&] { return next_sample(*source); });
  };
}

}  // namespace

void output_thread(runtime::Sender<runtime::Status> report, std::shared_ptr<ReadBuffer> buffer,
                   std::uint64_t generation, KeepRunning keep_running) {
  platform::AudioHost& host = platform::audio_host();
  std::optional<platform::AudioDevice> device = host.default_output(platform::DeviceRole::console);
  if (!device) {
    report.send(runtime::fail("No speakers or headphones found."));
    return;
  }
  runtime::Result<platform::StreamConfig> config = host.output_config(*device);
  if (!config || config->sample_rate == 0) {
    report.send(runtime::fail(cant_use));
    return;
  }
  auto source = std::make_shared<ReadSource>(ReadSource{.buffer = std::move(buffer),
                                                        .generation = generation,
                                                        .step = 24000.0 / config->sample_rate,
                                                        .channels = config->channels});
  platform::OutputCallback fill;
  if (config->format == platform::SampleFormat::i16) {
    fill = feeder<std::int16_t>(source);
  } else if (config->format == platform::SampleFormat::f32) {
    fill = feeder<float>(source);
  } else {
    report.send(runtime::fail(fmt::format("Unsupported speaker format {}.", platform::format_name(config->format))));
    return;
  }
  auto stream = host.build_output(*device, *config, std::move(fill),
                                  [](const std::string& error) { log_output_error(error); });
  // A reading that gave up waiting for these speakers has cleared the flag: its stream closes
  // here, unplayed. It closes before the failure is told, so that nothing of the speakers (nor
  // of the sound host) is still in use once the reading has heard of it.
  if (!stream || !keep_running->load() || !(*stream)->start()) {
    if (stream) (*stream).reset();
    report.send(runtime::fail(cant_use));
    return;
  }
  report.send({});
  while (keep_running->load()) runtime::clock().sleep_for(100ms);
}

runtime::Result<KeepRunning> start_output(std::shared_ptr<ReadBuffer> buffer, std::uint64_t generation) {
  auto [sender, receiver] = runtime::unbounded<runtime::Status>();
  auto keep_running = std::make_shared<std::atomic<bool>>(true);
  auto thread = runtime::spawn_thread({}, [sender = std::move(sender), buffer = std::move(buffer), generation,
                                           keep_running]() mutable {
    output_thread(std::move(sender), std::move(buffer), generation, keep_running);
  });
  if (!thread) return runtime::fail(cant_use);
  thread->detach();
  std::optional<runtime::Status> report = receiver.recv_for(5s);
  if (!report) {
    // Speakers that open after all must not keep their stream for the rest of the process.
    keep_running->store(false);
    return runtime::fail(cant_use);
  }
  if (!*report) return runtime::fail(report->error());
  return keep_running;
}

}  // namespace tirnel::reader
