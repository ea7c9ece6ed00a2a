#include "state/read_aloud_state.h"

namespace tirnel::state {

std::atomic<bool>& reading() {
  static std::atomic<bool> flag{false};
  return flag;
}

void ReadingHold::take(std::uint64_t generation) {
  const std::uint64_t taken = generation << 1 | 1;
  std::uint64_t seen = word_.load();
  while ((seen >> 1) < generation && !word_.compare_exchange_weak(seen, taken)) {
  }
}

bool ReadingHold::let_go(std::uint64_t generation) {
  const std::uint64_t holding = generation << 1 | 1;
  std::uint64_t seen = word_.load();
  while (seen == holding) {
    if (between_look_and_let_go) between_look_and_let_go();
    if (word_.compare_exchange_strong(seen, generation << 1)) return true;
  }
  return false;
}

bool ReadingHold::newest(std::uint64_t generation) const { return (word_.load() >> 1) == generation; }

bool ReadingHold::held() const { return (word_.load() & 1) != 0; }

ReadingHold& reading_hold() {
  static ReadingHold hold;
  return hold;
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
