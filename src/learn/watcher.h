#pragma once
// The learning watcher: the thread "tirnel-learn", which watches each pasted text in turn
// and learns words and writing habits from the user's later edits of the field.

#include <filesystem>

#include "runtime/channel.h"
#include "shell/app.h"
#include "state/learn_job.h"

namespace tirnel::learn {

// Starts the watcher and gives the sending end of its job channel; without the
// accessibility service no thread starts and the jobs are dropped. The program stops when
// the thread cannot be started.
runtime::Sender<state::LearnJob> spawn_watcher(shell::App& app, const std::filesystem::path& data_folder);

// The thread's body: one watch per job, in the order sent, until the channel closes.
void run_learn_thread(runtime::Receiver<state::LearnJob> jobs, shell::App& app,
                      const std::filesystem::path& data_folder);

}  // namespace tirnel::learn
