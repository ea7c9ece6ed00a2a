#include "pipeline/state/dictation_flags.h"

namespace tirnel::pipeline {

std::atomic<bool>& listening() {
  static std::atomic<bool> flag{false};
  return flag;
}

}  // namespace tirnel::pipeline
