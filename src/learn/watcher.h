#pragma once
// The learning watcher: compares each pasted text with the user's later edits of the field
// and learns words and writing habits from them.

#include <filesystem>

#include "pipeline/state/learn_job.h"
#include "runtime/channel.h"
#include "shell/app.h"

namespace tirnel::learn {

// Starts the watcher and gives the sending end of its job channel. The watcher itself
// (UI Automation) is not part of this build: jobs sent are dropped.
runtime::Sender<pipeline::LearnJob> spawn_watcher(shell::App& app, const std::filesystem::path& data_folder);

}  // namespace tirnel::learn
