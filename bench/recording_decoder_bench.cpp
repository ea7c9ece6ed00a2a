// The recording decoder against the ffmpeg program: one hour of speech in MP3, M4A and Ogg
// Opus decoded and brought to 16 kHz mono, each on one thread, timed beside
// `ffmpeg -threads 1 -i FILE -ac 1 -ar 16000 -f s16le -` on the same file in the same run
// (processor time of each, which the load of a shared machine disturbs less than the wall
// clock); then the resident memory of a fresh process decoding three hours of each, above its
// size before opening the file.
//
//   recording_decoder_bench [benchmark options]   (makes its recordings in a temporary folder
//                                                  first, about a minute)
//   recording_decoder_bench --resident FILE       (prints the bytes above idle at the peak)
#include <benchmark/benchmark.h>
#include <fmt/core.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <iostream>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>

#include "support/command_output.h"
#include "upload/recording_decoder.h"
#include "upload/recordings.h"

namespace {

namespace fs = std::filesystem;
using tirnel::testing::Recordings;
using Clock = std::chrono::steady_clock;

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// Ten minutes of the spoken sentence encoded once, then repeated by copying its packets.
fs::path recording(const std::string& extension, int hours) {
  static const std::map<std::string, std::string> encoders = {
      {"mp3", "-c:a libmp3lame -ar 44100"}, {"m4a", "-c:a aac -ar 48000 -ac 2"}, {"opus", "-c:a libopus"}};
  Recordings& recordings = Recordings::get();
  const fs::path ten = recordings.path("ten." + extension, "-af aloop=loop=-1:size=200000 -t 600 " + encoders.at(extension));
  const fs::path long_one = recordings.folder() / fmt::format("{}h.{}", hours, extension);
  if (!fs::exists(long_one)) {
    run(fmt::format("ffmpeg -nostdin -loglevel error -y -stream_loop {} -i '{}' -c copy '{}'", hours * 6 - 1, ten.string(),
                    long_one.string()));
  }
  return long_one;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// From /proc/self/status: "VmRSS" now, "VmHWM" the peak so far.
long status_bytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1)) * 1024;
  }
  throw std::runtime_error("no " + field + " in /proc/self/status");
}

double thread_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double children_seconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Decodes `path` whole; `each_block` sees every block.
template <class EachBlock>
std::uint64_t decode(const fs::path& path, EachBlock each_block) {
  auto decoder = tirnel::upload::open_recording(path);
  if (!decoder) throw std::runtime_error(decoder.error());
  std::uint64_t samples = 0;
  for (;;) {
    auto block = tirnel::upload::decode_samples(*decoder);
    if (!block) throw std::runtime_error(block.error());
    if (!*block) return samples;
    samples += (*block)->size();
    each_block();
  }
}

void BM_DecodeOneHour(benchmark::State& state, const std::string& extension) {
  const fs::path path = recording(extension, 1);
  for (auto _ : state) {
    const auto ours_start = Clock::now();
    const double ours_cpu_start = thread_seconds();
    const std::uint64_t samples = decode(path, [] {});
    const double ours_cpu = thread_seconds() - ours_cpu_start;
    const double ours = seconds_since(ours_start);
    state.PauseTiming();
    const auto theirs_start = Clock::now();
    const double theirs_cpu_start = children_seconds();
    run(fmt::format("ffmpeg -nostdin -loglevel error -threads 1 -filter_threads 1 -i '{}' -ac 1 -ar 16000 -f s16le - > /dev/null",
                    path.string()));
    const double theirs_cpu = children_seconds() - theirs_cpu_start;
    const double theirs = seconds_since(theirs_start);
    state.ResumeTiming();
    state.counters["audio_s"] = static_cast<double>(samples) / 16000.0;
    state.counters["ours_cpu_s"] = ours_cpu;
    state.counters["ffmpeg_cpu_s"] = theirs_cpu;
    state.counters["cpu_ratio"] = ours_cpu / theirs_cpu;
    state.counters["wall_ratio"] = ours / theirs;
  }
}

// In a process of its own, so that what earlier benchmarks left resident does not hide the
// decoder's share.
void BM_ResidentWhileDecodingThreeHours(benchmark::State& state, const std::string& extension) {
  const fs::path path = recording(extension, 3);
  for (auto _ : state) {
    const std::string output = tirnel::testing::command_output(
        fmt::format("'{}' --resident '{}'", fs::read_symlink("/proc/self/exe").string(), path.string()));
    state.counters["above_idle_MB"] = std::stod(output) / (1024.0 * 1024.0);
  }
}

int measure_resident(const fs::path& path) {
  const long idle = status_bytes("VmRSS");
  decode(path, [] {});
  std::cout << status_bytes("VmHWM") - idle << "\n";
  return 0;
}

}  // namespace

BENCHMARK_CAPTURE(BM_DecodeOneHour, mp3, std::string("mp3"))->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_DecodeOneHour, m4a, std::string("m4a"))->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_DecodeOneHour, opus, std::string("opus"))->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_ResidentWhileDecodingThreeHours, mp3, std::string("mp3"))->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_ResidentWhileDecodingThreeHours, m4a, std::string("m4a"))->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_ResidentWhileDecodingThreeHours, opus, std::string("opus"))->Unit(benchmark::kSecond)->Iterations(1);

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--resident") == 0) return measure_resident(argv[2]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
