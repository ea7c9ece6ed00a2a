#include "learn/watcher.h"

#include "runtime/log.h"

namespace tirnel::learn {

runtime::Sender<WatchJob> spawn_watcher(shell::App&, const std::filesystem::path&) {
  auto [sender, receiver] = runtime::unbounded<WatchJob>();
  runtime::log("learn: the learning watcher is not part of this build");
  return std::move(sender);
}

}  // namespace tirnel::learn
