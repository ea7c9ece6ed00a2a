#pragma once
// What the recording, kept-dictation, retry and controller tests stand on: the fake desktop
// (microphone, windows, keys, clipboard, credentials), the local cloud peer as the API base
// with a signed-in user, a scripted on-device engine, the virtual clock and an application
// with its shared state. Speakers are not muted, so no mute thread waits on the clock.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cloud/cloud_fixture.h"
#include "http/client.h"
#include "peers/cloud_service.h"
#include "pipeline/on_device_speech.h"
#include "platform/audio_host.h"
#include "platform/clipboard.h"
#include "platform/credentials.h"
#include "platform/key_injection.h"
#include "platform/window_manager.h"
#include "platform_fake/fake_audio_host.h"
#include "platform_fake/fake_clipboard.h"
#include "platform_fake/fake_credential_store.h"
#include "platform_fake/fake_key_injection.h"
#include "platform_fake/fake_window_manager.h"
#include "runtime/virtual_clock.h"
#include "settings/credentials.h"
#include "state/dictation_flags.h"
#include "support/command_app.h"
#include "support/eventually.h"
#include "support/settle.h"

namespace tirnel::pipeline {

// The on-device model as a script: which models are installed, what they hear.
class ScriptedSpeech final : public OnDeviceSpeech {
 public:
  bool installed(const std::filesystem::path&, std::string_view model) override {
    std::lock_guard lock(mutex);
    return models.count(std::string(model)) != 0;
  }
  void preload(const std::filesystem::path&, std::string_view) override { ++preloads; }
  runtime::Result<std::string> transcribe(const std::filesystem::path&, std::string_view, std::span<const std::int16_t> samples,
                                          std::uint32_t rate, std::string_view, std::stop_token stop) override {
    std::unique_lock lock(mutex);
    heard.push_back({samples.size(), rate});
    if (hold_until_stopped) {
      std::condition_variable_any never_notified;
      never_notified.wait_for(lock, stop, std::chrono::seconds(10), [] { return false; });
      stopped = stop.stop_requested();
      return runtime::fail("the scripted recognition was held");
    }
    if (!failure.empty()) return runtime::fail(failure);
    return text;
  }
  std::vector<std::pair<std::size_t, std::uint32_t>> calls() {
    std::lock_guard lock(mutex);
    return heard;
  }

  std::mutex mutex;
  std::set<std::string> models;
  std::string text = "hello there";
  std::string failure;  // non-empty: the model fails with it
  std::vector<std::pair<std::size_t, std::uint32_t>> heard;
  std::atomic<int> preloads{0};
  // A recognition runs until it is stopped (at most 10 s of real time), as a long one does.
  bool hold_until_stopped = false;
  std::atomic<bool> stopped{false};  // a held recognition saw its stop
};

using testing::eventually;

// A tone loud enough to count as speech.
inline std::vector<std::int16_t> tone(std::size_t samples) {
  std::vector<std::int16_t> block(samples);
  for (std::size_t i = 0; i < samples; ++i) block[i] = static_cast<std::int16_t>((i % 40 < 20) ? 6000 : -6000);
  return block;
}

class DictationTest : public ::testing::Test {
 protected:
  DictationTest() {
    EXPECT_TRUE(settings::store_credential("session", "tok-1"));
    audio.add_input("Mic", {1, 48000, platform::SampleFormat::i16});
    windows.add_window(7, {.title = "Notes", .class_name = "Editor", .process_id = 4242});
    windows.set_process_path(4242, "/usr/bin/notes.exe");
    windows.set_foreground(7);
    auto made = http::Client::create({.trusted_certificates = peer.certificate()});
    EXPECT_TRUE(made.ok());
    app.register_state(false, *made);
    app.state().settings.lock()->mute_media = false;
    state::listening() = false;
  }
  // Work the test leaves waiting on the clock, such as a paste's restore of the user's
  // clipboard 300 ms later on a thread of its own, ends before the clock and the fakes go.
  ~DictationTest() override { EXPECT_TRUE(testing::finish_work_due_within(clock, std::chrono::seconds(1))); }

  state::AppState& state() { return app.state(); }
  void change_settings(const std::function<void(settings::Settings&)>& change) { change(*state().settings.lock()); }

  // Pill payloads so far, in order.
  std::vector<nlohmann::json> pill() {
    std::vector<nlohmann::json> payloads;
    for (const auto& [name, payload] : app.host().events_of("pill")) {
      if (name == "pill") payloads.push_back(payload);
    }
    return payloads;
  }
  std::size_t pill_events_named(const std::string& name) {
    std::size_t found = 0;
    for (const auto& event : app.host().events_of("pill")) found += event.first == name;
    return found;
  }
  bool pill_showed(const std::string& state, const std::string& text) {
    for (const auto& payload : pill()) {
      if (payload.value("state", "") == state && payload.value("text", "") == text) return true;
    }
    return false;
  }
  bool pill_clickable() { return !app.host().windows.at("pill").ignores_cursor; }

  bool mic_open() { return audio.open_streams("Mic") == 1; }
  void speak(const std::vector<std::int16_t>& samples) { audio.deliver<std::int16_t>("Mic", samples); }

  platform_fake::FakeCredentialStore store;
  platform::ScopedCredentialStore use_store{store};
  platform_fake::FakeAudioHost audio;
  platform::ScopedAudioHost use_audio{audio};
  platform_fake::FakeWindowManager windows;
  platform::ScopedWindowManager use_windows{windows};
  platform_fake::FakeKeyInjection keys;
  platform::ScopedKeyInjection use_keys{keys};
  platform_fake::FakeClipboard clipboard;
  platform::ScopedClipboard use_clipboard{clipboard};
  ScriptedSpeech speech;
  platform::ScopedService<OnDeviceSpeech> use_speech{on_device_speech_slot(), speech};
  peers::CloudService peer;
  cloud::ScopedEnv base{"TIRNEL_API_BASE", peer.base_address()};
  runtime::VirtualClock clock;
  runtime::ScopedClock use_clock{clock};
  testing::CommandApp app{false};
};

}  // namespace tirnel::pipeline
