#include "learn/job/begin_watch.h"

namespace tirnel::learn {

std::atomic<std::uint64_t>& generation() {
  static std::atomic<std::uint64_t> counter{0};
  return counter;
}

void begin_watch(runtime::Sender<pipeline::LearnJob>& sender, std::string pasted, std::string category,
                 bool capture, std::uint64_t at) {
  const std::uint64_t current = generation().fetch_add(1) + 1;
  (void)sender.send({.capture = capture, .at = at, .pasted = std::move(pasted), .category = std::move(category),
                   .generation = current});
}

}  // namespace tirnel::learn
