#include "support/settle.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "support/eventually.h"

namespace tirnel::testing {
namespace {

// One reading of the process's threads: false as soon as one other than the caller runs, is
// runnable or waits on the disk (state R or D in its stat line, the letter after the name).
bool all_others_blocked_once() {
  const std::string me = std::to_string(gettid());
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    const std::string tid = task.path().filename().string();
    if (tid == me) continue;
    std::ifstream stat(task.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;  // the thread has just ended
    const auto name_end = line.rfind(')');
    if (name_end == std::string::npos || name_end + 2 >= line.size()) continue;
    const char state = line[name_end + 2];
    if (state == 'R' || state == 'D') return false;
  }
  return !error;
}

}  // namespace

bool other_threads_blocked() { return all_others_blocked_once() && all_others_blocked_once(); }

bool finish_work_due_within(runtime::VirtualClock& clock, runtime::Duration horizon) {
  const runtime::SteadyTime end = clock.steady_now() + horizon;
  for (;;) {
    if (!eventually([] { return other_threads_blocked(); })) return false;
    const std::optional<runtime::SteadyTime> due = clock.next_due();
    if (!due || *due > end) return true;
    clock.advance_to_next_due();
  }
}

}  // namespace tirnel::testing
