#pragma once
// The microphone watch of a recording: forwards the microphone's blocks unchanged, keeps a
// copy for the fall-back to the PC, a retry or training capture, and warns once when the
// microphone sends nothing but digital silence.

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "runtime/channel.h"
#include "shell/app.h"

namespace tirnel::pipeline {

using MicBlock = std::vector<std::int16_t>;

struct MicCopy {
  std::vector<std::int16_t> samples;  // empty when nothing was copied
  std::uint32_t rate = 0;             // the rate of `samples`
};

struct MicWatchRequest {
  std::uint32_t microphone_rate = 0;
  bool copy = false;
  std::uint32_t copy_rate = 0;  // the copy is made at min(microphone rate, copy rate)
  std::shared_ptr<std::atomic<bool>> sound;
};

// Silence counts: 3 seconds of samples of magnitude below 2 before the warning.
class SilenceWatch {
 public:
  explicit SilenceWatch(std::uint32_t rate) : limit_(3ull * rate) {}
  enum class Change { none, warn, withdraw };
  // Looks at one block while no sound has come; `sound` is set by the first loud sample.
  Change look(const MicBlock& block, std::atomic<bool>& sound);

 private:
  std::uint64_t limit_;
  std::uint64_t silent_ = 0;
};

// Starts the watch as a task: the receiver of the forwarded blocks, and the receiver of the
// copy, which comes once the microphone's audio has ended.
std::pair<runtime::Receiver<MicBlock>, runtime::Receiver<MicCopy>> spawn_mic_watch(shell::App& app,
                                                                                 runtime::Receiver<MicBlock> microphone,
                                                                                 MicWatchRequest request);

}  // namespace tirnel::pipeline
