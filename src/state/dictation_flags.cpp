#include "state/dictation_flags.h"

namespace tirnel::state {

std::atomic<bool>& listening() {
  static std::atomic<bool> flag{false};
  return flag;
}

}  // namespace tirnel::state
