#pragma once
// Whole readings against the local cloud peer, played into fake speakers that the test pulls
// frames from, with a window in front whose document the test can fill. Time is the real
// clock's unless a test switches to virtual time.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "peers/cloud_service.h"
#include "platform_fake/fake_accessibility.h"
#include "platform_fake/fake_audio_host.h"
#include "platform_fake/fake_window_manager.h"
#include "reader/read_aloud.h"
#include "runtime/virtual_clock.h"
#include "state/dictation_flags.h"
#include "state/read_aloud_state.h"
#include "support/command_app.h"
#include "support/eventually.h"
#include "support/held_back.h"
#include "support/run_task.h"

namespace tirnel::reader {

using testing::eventually;
using testing::HeldBack;

// A reading whose answer the peer holds back: the rest is let go before the reading is waited
// for.
struct StalledReading {
  std::future<runtime::Status> reading;
  HeldBack rest;
};

class ReadingAloud : public ::testing::Test {
 protected:
  ReadingAloud() {
    setenv("TIRNEL_API_BASE", peer.base_address().c_str(), 1);
    speakers.add_output("speakers", {1, 24000, platform::SampleFormat::f32});
    speakers.set_default_output("speakers");
  }
  ~ReadingAloud() override {
    // A test that stopped early leaves its readings going: they are stopped here, and the
    // clock moves on until they have ended. The output thread lets go of its stream within one
    // 100 ms look at its flag; the speakers and the clock must outlive that.
    state::read_generation().fetch_add(1);
    (void)eventually([&] {
      const bool ended =
          std::all_of(readings_.begin(), readings_.end(), [](const Reading& reading) { return reading.ended->load(); });
      if (ended && speakers.open_streams(device) == 0) return true;
      if (clock) clock->advance(std::chrono::milliseconds(100));
      return false;
    });
    for (Reading& reading : readings_) reading.thread.join();
    use_clock.reset();
    state::read_paused().store(false);
    state::listening().store(false);
    unsetenv("TIRNEL_API_BASE");
  }

  static actions::VoiceAction action(std::string body) {
    return {.kind = "read", .said = "read this", .body = std::move(body), .read = "permit-1"};
  }

  // 16-bit little-endian bytes of the samples, as "/v1/read" answers.
  static std::string audio(const std::vector<std::int16_t>& samples) {
    std::string bytes(samples.size() * 2, '\0');
    for (std::size_t k = 0; k < samples.size(); ++k) {
      bytes[2 * k] = static_cast<char>(samples[k] & 0xff);
      bytes[2 * k + 1] = static_cast<char>((samples[k] >> 8) & 0xff);
    }
    return bytes;
  }
  static peers::ServiceAnswer streamed(std::vector<std::string> chunks) {
    return {.content_type = "application/octet-stream", .chunks = std::move(chunks)};
  }

  // Its result, whose future a test may let go of unread: the fixture waits for the reading.
  std::future<runtime::Status> start(actions::VoiceAction read) {
    std::promise<runtime::Status> result;
    std::future<runtime::Status> future = result.get_future();
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([this, read, result = std::move(result), ended]() mutable {
      try {
        result.set_value(testing::run_task(read_aloud(app.app(), read)));
      } catch (...) {
        result.set_exception(std::current_exception());
      }
      ended->store(true);
    });
    readings_.push_back({std::move(thread), std::move(ended)});
    return future;
  }

  // Starts a reading whose answer stalls before it begins or, when `answered`, after its
  // first chunk; returns once the request has come.
  void start_stalled(StalledReading& stalled, bool answered, std::string chunk) {
    peers::ServiceAnswer answer = streamed({std::move(chunk)});
    (answered ? answer.stall : answer.hold) = stalled.rest.wait();
    peer.answer("/v1/read", answer);
    const std::size_t before = peer.requests().size();
    stalled.reading = start(action(long_body));
    ASSERT_TRUE(peer.wait_for_requests(before + 1));
  }

  // Plays on another default output from now on.
  void use_device(const std::string& name, platform::StreamConfig config) {
    speakers.add_output(name, config);
    speakers.set_default_output(name);
    device = name;
  }

  // The next `count` frames of every open stream of the speakers, silent ones included.
  template <class Sample = float>
  std::vector<std::vector<Sample>> pull(std::size_t count, std::size_t channels = 1) {
    std::vector<std::vector<Sample>> frames;
    for (std::size_t k = 0; k < count; ++k) {
      for (const auto& bytes : speakers.pull_output(device, channels * sizeof(Sample))) {
        std::vector<Sample> frame(channels);
        std::memcpy(frame.data(), bytes.data(), bytes.size());
        frames.push_back(std::move(frame));
      }
    }
    return frames;
  }

  // Pulls frames until `count` that are not silent came (or the wait gave up); those frames.
  template <class Sample = float>
  std::vector<std::vector<Sample>> heard_frames(std::size_t count, std::size_t channels = 1) {
    std::vector<std::vector<Sample>> heard;
    (void)eventually([&] {
      for (auto& frame : pull<Sample>(1, channels)) {
        if (frame != std::vector<Sample>(channels, Sample(0))) heard.push_back(std::move(frame));
      }
      return heard.size() >= count;
    });
    return heard;
  }
  std::vector<float> played(std::size_t count) {
    std::vector<float> heard;
    for (const auto& frame : heard_frames<float>(count)) heard.push_back(frame[0]);
    return heard;
  }

  std::vector<std::string> pill_texts() {
    std::vector<std::string> texts;
    for (const auto& [name, payload] : app.host().events_of("pill")) {
      texts.push_back(payload.value("state", "") + ":" + payload.value("text", ""));
    }
    return texts;
  }

  bool pill_ignores_clicks() { return app.host().windows.at("pill").ignores_cursor; }

  // A window in front whose one document holds `text`.
  void show_document(std::string text) {
    windows.add_window(window, {"Notes — draft", "notes", 1000, platform::Rect{0, 0, 300, 300}});
    windows.set_foreground(window);
    windows.set_process_path(1000, "/usr/bin/notes");
    const auto root = tree.add(Node{.control_type = platform::control_type::window, .rect = platform::Rect{0, 0, 300, 300}});
    tree.set_window(window, root);
    tree.add(Node{.control_type = platform::control_type::document,
                  .rect = platform::Rect{0, 0, 300, 300},
                  .patterns = {platform::Pattern::text},
                  .text = std::move(text)},
             root);
  }

  // From now on time stands still until the test moves it on. Call it before a reading
  // starts.
  runtime::VirtualClock& use_virtual_time() {
    clock.emplace();
    use_clock.emplace(*clock);
    return *clock;
  }

  using Node = platform_fake::FakeAccessibility::Node;
  static constexpr platform::WindowId window = 7;

  peers::CloudService peer;
  platform_fake::FakeAudioHost speakers;
  platform::ScopedAudioHost use_speakers{speakers};
  platform_fake::FakeWindowManager windows;
  platform::ScopedWindowManager use_windows{windows};
  platform_fake::FakeAccessibility tree;
  platform::ScopedAccessibility use_tree{tree};
  std::optional<runtime::VirtualClock> clock;
  std::optional<runtime::ScopedClock> use_clock;
  testing::CommandApp app;
  std::string device = "speakers";
  const std::string long_body = std::string(40, 'x');

 private:
  struct Reading {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> ended;
  };
  std::vector<Reading> readings_;
};

}  // namespace tirnel::reader
