// Reading aloud on the private session's sound server: the local peer's answer is played on
// the default output "speakers" and recorded again from that sink's monitor.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "peers/cloud_service.h"
#include "platform_linux/pulse_audio_host.h"
#include "reader/read_aloud.h"
#include "support/command_app.h"
#include "support/eventually.h"
#include "support/run_task.h"

namespace tirnel::reader {
namespace {

using namespace std::chrono_literals;

constexpr double tone_hz = 1000;
constexpr double tone_seconds = 1.5;
constexpr double capture_rate = 48000;

// The tone at half scale as "/v1/read" sends it: 24 kHz, 16-bit little-endian, cut into
// chunks of an odd length so that samples straddle them.
std::vector<std::string> tone_chunks() {
  std::string bytes;
  const int samples = static_cast<int>(24000 * tone_seconds);
  for (int k = 0; k < samples; ++k) {
    const auto value = static_cast<std::int16_t>(16384 * std::sin(2 * std::numbers::pi * tone_hz * k / 24000));
    bytes += static_cast<char>(value & 0xff);
    bytes += static_cast<char>((value >> 8) & 0xff);
  }
  std::vector<std::string> chunks;
  for (std::size_t at = 0; at < bytes.size(); at += 4001) chunks.push_back(bytes.substr(at, 4001));
  return chunks;
}

// What the speakers' monitor delivers, mono float at 48 kHz.
class MonitorRecording {
 public:
  explicit MonitorRecording(platform::AudioHost& host) {
    auto speakers = host.default_output(platform::DeviceRole::console);
    if (!speakers) return;
    auto built = host.build_capture(
        *speakers, platform::CaptureSource::loopback, {1, static_cast<std::uint32_t>(capture_rate), platform::SampleFormat::f32},
        [this](std::span<const std::byte> bytes) {
          std::lock_guard lock(mutex_);
          const std::size_t at = samples_.size();
          samples_.resize(at + bytes.size() / sizeof(float));
          std::memcpy(samples_.data() + at, bytes.data(), (samples_.size() - at) * sizeof(float));
          ++buffers_;
        },
        [](const std::string&) {});
    if (built && (*built)->start()) stream_ = std::move(*built);
  }

  bool running() const { return stream_ != nullptr; }
  std::size_t buffers() const { return buffers_.load(); }
  std::vector<float> samples() {
    std::lock_guard lock(mutex_);
    return samples_;
  }
  void stop() { stream_.reset(); }

 private:
  std::mutex mutex_;
  std::vector<float> samples_;
  std::atomic<std::size_t> buffers_{0};
  std::unique_ptr<platform::AudioStream> stream_;
};

TEST(ReadAloudOnTheSpeakers, ThePeersAudioArrivesOnTheSpeakersMonitor) {
  platform_linux::PulseAudioHost host;
  platform::ScopedAudioHost use_host{host};
  peers::CloudService peer;
  setenv("TIRNEL_API_BASE", peer.base_address().c_str(), 1);
  peer.answer("/v1/read", {.content_type = "application/octet-stream", .chunks = tone_chunks()});

  // An idle null sink's monitor can take a while to deliver its first fragment.
  MonitorRecording recording(host);
  ASSERT_TRUE(recording.running());
  testing::eventually([&] { return recording.buffers() > 0; });
  ASSERT_GT(recording.buffers(), 0u) << "the monitor delivers nothing";

  testing::CommandApp app;
  const actions::VoiceAction action{
      .kind = "read", .said = "read this", .body = "A text long enough to be read without the window.", .read = "permit"};
  auto result = testing::run_task(read_aloud(app.app(), action));
  ASSERT_TRUE(result) << result.error();
  std::this_thread::sleep_for(300ms);
  recording.stop();
  unsetenv("TIRNEL_API_BASE");

  const std::vector<float> heard = recording.samples();
  std::size_t first = heard.size();
  std::size_t last = 0;
  for (std::size_t k = 0; k < heard.size(); ++k) {
    if (std::abs(heard[k]) > 0.1f) {
      first = std::min(first, k);
      last = k;
    }
  }
  ASSERT_LT(first, last) << "only silence arrived";

  // A loaded machine may let the sound server run dry for a few milliseconds now and then:
  // those stretches of silence are not the tone's. A half-scale sine is near zero for less
  // than two samples at a time.
  std::size_t sounding = 0;
  std::size_t quiet = 0;
  std::size_t rises = 0;
  double energy = 0;
  for (std::size_t k = first; k <= last; ++k) {
    if (k > first && heard[k - 1] < 0 && heard[k] >= 0) ++rises;
    if (std::abs(heard[k]) < 0.01f) {
      ++quiet;
      continue;
    }
    sounding += quiet <= 20 ? quiet + 1 : 1;
    quiet = 0;
    energy += double(heard[k]) * heard[k];
  }
  const double seconds = static_cast<double>(sounding) / capture_rate;
  EXPECT_NEAR(seconds, tone_seconds, 0.1) << "the whole answer was played";
  EXPECT_NEAR(static_cast<double>(rises) / seconds, tone_hz, tone_hz * 0.03) << "the tone's pitch";
  EXPECT_GT(std::sqrt(energy / static_cast<double>(sounding)), 0.2) << "a half-scale sine is about 0.35";
}

}  // namespace
}  // namespace tirnel::reader
