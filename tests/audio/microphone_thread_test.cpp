#include "audio/microphone_thread.h"

#include <thread>

#include <gtest/gtest.h>

#include "platform_fake/fake_audio_host.h"

namespace tirnel::audio {
namespace {

struct Started {
  runtime::Receiver<Block> blocks;
  runtime::Receiver<MicrophoneReport> report;
  runtime::Sender<StopMicrophone> stop;
  std::thread thread;
};

Started start(const std::string& name) {
  auto [sink, blocks] = runtime::unbounded<Block>();
  auto [reply, report] = runtime::oneshot<MicrophoneReport>();
  auto [stop, stopped] = runtime::unbounded<StopMicrophone>();
  std::thread thread(open_microphone_thread, name, std::move(sink), std::move(reply), std::move(stopped));
  return {std::move(blocks), std::move(report), std::move(stop), std::move(thread)};
}

TEST(MicrophoneThread, ReportsTheRateKeepsCapturingAndEndsOnStop) {
  platform_fake::FakeAudioHost host;
  platform::ScopedAudioHost use(host);
  host.add_input("Mic", {1, 44100, platform::SampleFormat::i16});

  for (bool by_message : {true, false}) {
    Started mic = start("");
    auto report = mic.report.recv();
    ASSERT_TRUE(report && *report);
    EXPECT_EQ(report->value(), 44100u);
    host.deliver("Mic", std::vector<std::int16_t>{1, 2, 3});
    EXPECT_EQ(mic.blocks.recv(), (Block{1, 2, 3}));

    if (by_message) {
      mic.stop.send(StopMicrophone{});
    } else {
      mic.stop.close();
    }
    mic.thread.join();
    EXPECT_FALSE(mic.blocks.recv().has_value()) << "the audio channel ends with the stream";
    EXPECT_EQ(host.open_streams("Mic"), 0u);
  }
}

TEST(MicrophoneThread, ReportsAFailureAndEnds) {
  platform_fake::FakeAudioHost host;
  platform::ScopedAudioHost use(host);
  Started mic = start("");
  auto report = mic.report.recv();
  ASSERT_TRUE(report);
  ASSERT_FALSE(*report);
  EXPECT_EQ(report->error().message(), "no microphone found");
  mic.thread.join();
  EXPECT_TRUE(mic.blocks.ended());
}

}  // namespace
}  // namespace tirnel::audio
