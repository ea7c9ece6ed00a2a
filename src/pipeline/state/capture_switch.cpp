#include "pipeline/state/capture_switch.h"

#include <fmt/format.h>

#include "runtime/log.h"

namespace tirnel::pipeline {

std::atomic<bool>& capture_switch() {
  static std::atomic<bool> on{false};
  return on;
}

bool log_capture_state(bool on) {
  const bool previous = capture_switch().exchange(on);
  if (previous != on) runtime::log(fmt::format("training capture {}", on ? "on (owner account)" : "off"));
  return previous;
}

}  // namespace tirnel::pipeline
