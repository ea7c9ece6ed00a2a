#include "learn/watcher.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "learn/watch.h"
#include "platform/accessibility.h"

namespace tirnel::learn {

void run_learn_thread(runtime::Receiver<state::LearnJob> jobs, shell::App& app,
                      const std::filesystem::path& data_folder, std::stop_token stop) {
  while (std::optional<state::LearnJob> job = jobs.recv()) {
    if (stop.stop_requested()) return;
    watch_edits(platform::accessibility(), *job, app, data_folder, stop);
  }
}

Watcher spawn_watcher(shell::App& app, const std::filesystem::path& data_folder) {
  auto [sender, receiver] = runtime::unbounded<state::LearnJob>();
  // Asked here, on the caller's thread: a thread that starts late must not reach for the
  // service before anything was sent to it. Without the service the receiver goes at once
  // and every job sent is dropped.
  if (!platform::accessibility().available()) return {std::move(sender), {}, [] {}};
  // A thread body must be copyable; the receiver is not.
  auto jobs = std::make_shared<runtime::Receiver<state::LearnJob>>(std::move(receiver));
  std::stop_source stopping;
  auto thread = runtime::spawn_thread({.name = "tirnel-learn"}, [jobs, &app, data_folder, stop = stopping.get_token()] {
    run_learn_thread(std::move(*jobs), app, data_folder, stop);
  });
  if (!thread) {
    std::fprintf(stderr, "failed to spawn learn thread: %s\n", thread.error().chain().c_str());
    std::abort();
  }
  // A job sent after the stop wakes the thread's wait; it is not watched.
  auto stop = [stopping, wake = sender]() mutable {
    stopping.request_stop();
    (void)wake.try_send({});
  };
  return {std::move(sender), std::move(thread).value(), std::move(stop)};
}

}  // namespace tirnel::learn
