#pragma once
// The learning watcher: the thread "tirnel-learn", which watches each pasted text in turn
// and learns words and writing habits from the user's later edits of the field.

#include <filesystem>

#include "pipeline/state/learn_job.h"
#include "runtime/channel.h"
#include "shell/app.h"

namespace tirnel::learn {

// Starts the watcher and gives the sending end of its job channel. The program stops when
// the thread cannot be started.
runtime::Sender<pipeline::LearnJob> spawn_watcher(shell::App& app, const std::filesystem::path& data_folder);

// The thread's body: one watch per job, in the order sent, until the channel closes; ends at
// once when the accessibility service cannot be reached, dropping the jobs.
void run_learn_thread(runtime::Receiver<pipeline::LearnJob> jobs, shell::App& app,
                      const std::filesystem::path& data_folder);

}  // namespace tirnel::learn
