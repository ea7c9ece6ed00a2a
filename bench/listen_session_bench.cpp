// The streaming dictation session against the local cloud peer over plain ws on 127.0.0.1,
// the session's tasks on one thread.
//
//   listen_session_bench [sessions]    (200 when not given)
//
// Throughput: 60 seconds of 48 kHz speech (espeak-ng, brought to 48 kHz by linear
// interpolation) queued as 10 ms blocks and streamed as fast as the peer takes it; the time
// from the call to its result, the connection included. Target: 500 times faster than real time.
// Latency: after a short recording has reached the peer, the time from the end of the
// recording (the flush) to the decided result, the peer answering the flush at once with its
// summary; median and 90th percentile over the sessions. Target: median under 2 ms.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cloud/stream_dictation.h"
#include "peers/cloud_service.h"
#include "platform_fake/fake_credential_store.h"
#include "runtime/tasks.h"
#include "settings/credentials.h"
#include "support/temp_dir.h"

namespace {

using namespace tirnel;
using Clock = std::chrono::steady_clock;
constexpr std::uint32_t kRate = 48'000;
constexpr std::size_t kBlock = kRate / 100;

const char* kSpeech =
    "Dictation turns speech into text wherever the user types. The words are streamed to the service while the "
    "user speaks, so that the text is ready a moment after the key is released. Silence is held back, a short "
    "pause before speech is kept, and the level of the microphone is shown while listening. When the recording "
    "ends, the client asks for the summary, which carries the final transcript, the formatted text and the cost of "
    "the turn. ";

// 60 seconds of speech at 48 kHz: espeak-ng's output, repeated, interpolated from its own rate.
std::vector<std::int16_t> make_speech() {
  const testing::TempDir folder;
  const auto wav = folder / "speech.wav";
  const std::string command = fmt::format("espeak-ng -s 170 -w '{}' \"{}{}\"", wav.string(), kSpeech, kSpeech);
  if (std::system(command.c_str()) != 0) throw std::runtime_error("espeak-ng failed; is it installed?");
  const std::string bytes = testing::read_file(wav);
  const auto data = bytes.find("data");
  const std::uint32_t source_rate = *reinterpret_cast<const std::uint32_t*>(bytes.data() + 24);
  std::vector<std::int16_t> source((bytes.size() - data - 8) / 2);
  std::memcpy(source.data(), bytes.data() + data + 8, source.size() * 2);

  std::vector<std::int16_t> speech(60 * kRate);
  const double step = static_cast<double>(source_rate) / kRate;
  for (std::size_t i = 0; i < speech.size(); ++i) {
    const double at = std::fmod(i * step, static_cast<double>(source.size() - 1));
    const auto low = static_cast<std::size_t>(at);
    const double part = at - low;
    speech[i] = static_cast<std::int16_t>(source[low] * (1 - part) + source[low + 1] * part);
  }
  return speech;
}

// Runs one session towards the API base `base` on `tasks`.
std::future<runtime::Result<cloud::ListenResult>> run(runtime::Runtime& tasks, const std::string& base,
                                                      runtime::Receiver<cloud::AudioBlock> receiver) {
  setenv("TIRNEL_API_BASE", base.c_str(), 1);
  std::shared_ptr<const http::Client> client = http::Client::create().value();
  auto promise = std::make_shared<std::promise<runtime::Result<cloud::ListenResult>>>();
  auto result = promise->get_future();
  tasks.spawn([](auto client, auto receiver, auto promise) -> boost::asio::awaitable<void> {
    cloud::ListenRequest request{kRate, "en", {"Tirnel"}, std::nullopt};
    cloud::FeedbackReceiver feedback = [](const audio::ListenFeedback&) {};
    const std::stop_token runs_to_its_end;
    promise->set_value(co_await cloud::stream_dictation(std::move(client), std::move(receiver), std::move(request),
                                                        std::move(feedback), runs_to_its_end));
  }(std::move(client), std::move(receiver), promise));
  return result;
}

const std::string kSummary = R"({"type":"summary","cost":1200,"turn":"t","text":"done"})";

double throughput(runtime::Runtime& tasks, const std::vector<std::int16_t>& speech) {
  peers::CloudService peer;
  peer.listen().answer(peers::Received::Flush, {peers::text_frame(kSummary)});
  auto [sender, receiver] = runtime::unbounded<cloud::AudioBlock>();
  for (std::size_t at = 0; at < speech.size(); at += kBlock)
    sender.send(cloud::AudioBlock(speech.begin() + at, speech.begin() + std::min(at + kBlock, speech.size())));
  sender.close();
  const auto begin = Clock::now();
  auto done = run(tasks, peer.base_address(), std::move(receiver));
  auto result = done.get();
  const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  if (!result) throw std::runtime_error(result.error());
  const auto frames = peer.listen().frames();
  const auto audio_messages = std::count_if(frames.begin(), frames.end(),
                                            [](const auto& f) { return f.kind == peers::ListenFrame::Kind::Binary; });
  fmt::print("60 s of speech in {:.1f} ms: {:.0f} times real time ({} audio messages)\n", seconds * 1e3, 60 / seconds,
             audio_messages);
  return seconds;
}

void latency(runtime::Runtime& tasks, int sessions) {
  const std::vector<std::int16_t> tone(kBlock * 10, 6000);
  std::vector<double> micros;
  for (int i = 0; i < sessions; ++i) {
    peers::CloudService peer;
    peer.listen().answer(peers::Received::Flush, {peers::text_frame(kSummary)});
    auto [sender, receiver] = runtime::unbounded<cloud::AudioBlock>();
    auto done = run(tasks, peer.base_address(), std::move(receiver));
    sender.send(tone);
    peer.listen().wait_for([](const auto& frames) { return frames.size() >= 2; });
    const auto begin = Clock::now();
    sender.close();
    auto result = done.get();
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
    if (!result) throw std::runtime_error(result.error());
  }
  std::sort(micros.begin(), micros.end());
  fmt::print("flush to result over {} sessions: median {:.0f} µs, 90th percentile {:.0f} µs\n", sessions,
             micros[micros.size() / 2], micros[micros.size() * 9 / 10]);
}

}  // namespace

int main(int argc, char** argv) {
  const int sessions = argc > 1 ? std::atoi(argv[1]) : 200;
  platform_fake::FakeCredentialStore credentials;
  platform::ScopedCredentialStore use_credentials{credentials};
  if (!settings::store_credential("session", "bench")) return 1;
  runtime::Runtime tasks(1, 1);
  const auto speech = make_speech();
  for (int run = 0; run < 3; ++run) throughput(tasks, speech);
  latency(tasks, sessions);
  return 0;
}
