#include "state/read_aloud_state.h"

namespace tirnel::state {

std::atomic<bool>& reading() {
  static std::atomic<bool> flag{false};
  return flag;
}

std::atomic<bool>& reading_holds_pill() {
  static std::atomic<bool> held{false};
  return held;
}

std::atomic<bool>& read_paused() {
  static std::atomic<bool> paused{false};
  return paused;
}

std::atomic<std::uint64_t>& read_generation() {
  static std::atomic<std::uint64_t> generation{0};
  return generation;
}

}  // namespace tirnel::state
