#pragma once
// The learning watcher: the thread "tirnel-learn", which watches each pasted text in turn
// and learns words and writing habits from the user's later edits of the field.

#include <filesystem>
#include <functional>
#include <stop_token>

#include "runtime/channel.h"
#include "runtime/thread.h"
#include "shell/app.h"
#include "state/learn_job.h"

namespace tirnel::learn {

// The running watcher. It uses the application and writes into the data folder, so its
// owner stops it and joins the thread before either goes.
struct Watcher {
  runtime::Sender<state::LearnJob> jobs;
  runtime::Thread thread;      // not joinable when no thread was started
  std::function<void()> stop;  // ends the wait for a job, and a watch at its next poll
};

// Starts the watcher; without the accessibility service no thread starts and the jobs are
// dropped. The program stops when the thread cannot be started.
Watcher spawn_watcher(shell::App& app, const std::filesystem::path& data_folder);

// The thread's body: one watch per job, in the order sent, until the channel closes or a stop
// is requested.
void run_learn_thread(runtime::Receiver<state::LearnJob> jobs, shell::App& app,
                      const std::filesystem::path& data_folder, std::stop_token stop);

}  // namespace tirnel::learn
