#include "pipeline/state/recording.h"

namespace tirnel::pipeline {

std::atomic<bool>& recording() {
  static std::atomic<bool> flag{false};
  return flag;
}

}  // namespace tirnel::pipeline
