#include "learn/watcher.h"

#include "runtime/log.h"

namespace tirnel::learn {

runtime::Sender<pipeline::LearnJob> spawn_watcher(shell::App&, const std::filesystem::path&) {
  auto [sender, receiver] = runtime::unbounded<pipeline::LearnJob>();
  runtime::log("learn: the learning watcher is not part of this build");
  return std::move(sender);
}

}  // namespace tirnel::learn
