#include "learn/watcher.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "learn/watch.h"
#include "platform/accessibility.h"
#include "runtime/thread.h"

namespace tirnel::learn {

void run_learn_thread(runtime::Receiver<state::LearnJob> jobs, shell::App& app,
                      const std::filesystem::path& data_folder) {
  while (std::optional<state::LearnJob> job = jobs.recv())
    watch_edits(platform::accessibility(), *job, app, data_folder);
}

runtime::Sender<state::LearnJob> spawn_watcher(shell::App& app, const std::filesystem::path& data_folder) {
  auto [sender, receiver] = runtime::unbounded<state::LearnJob>();
  // Asked here, on the caller's thread: a thread that starts late must not reach for the
  // service before anything was sent to it. Without the service the receiver goes at once
  // and every job sent is dropped.
  if (!platform::accessibility().available()) return std::move(sender);
  // A thread body must be copyable; the receiver is not.
  auto jobs = std::make_shared<runtime::Receiver<state::LearnJob>>(std::move(receiver));
  auto thread = runtime::spawn_thread({.name = "tirnel-learn"}, [jobs, &app, data_folder] {
    run_learn_thread(std::move(*jobs), app, data_folder);
  });
  if (!thread) {
    std::fprintf(stderr, "failed to spawn learn thread: %s\n", thread.error().chain().c_str());
    std::abort();
  }
  thread->detach();
  return std::move(sender);
}

}  // namespace tirnel::learn
