#include "capture/capture_switch.h"

#include <atomic>

#include "runtime/log.h"

namespace tirnel::capture {
namespace {

std::atomic<bool> enabled{false};

}  // namespace

bool log_capture_state(bool on) {
  const bool was = enabled.exchange(on);
  if (was != on) runtime::log(on ? "training capture on (owner account)" : "training capture off");
  return was;
}

bool capture_enabled() { return enabled.load(); }

}  // namespace tirnel::capture
