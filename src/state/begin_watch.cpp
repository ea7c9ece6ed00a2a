#include "state/begin_watch.h"

namespace tirnel::state {

std::atomic<std::uint64_t>& learn_generation() {
  static std::atomic<std::uint64_t> counter{0};
  return counter;
}

void begin_watch(runtime::Sender<state::LearnJob>& sender, std::string pasted, std::string category,
                 bool capture, std::uint64_t at) {
  const std::uint64_t current = learn_generation().fetch_add(1) + 1;
  (void)sender.send({.capture = capture, .at = at, .pasted = std::move(pasted), .category = std::move(category),
                   .generation = current});
}

}  // namespace tirnel::state
