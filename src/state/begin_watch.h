#pragma once
// How a pasted text reaches the learning watcher, and the counter that tells a running watch
// that a newer dictation or action has made it obsolete. Kept below the dictation pipeline,
// which starts watches and raises the counter.

#include <atomic>
#include <cstdint>
#include <string>

#include "runtime/channel.h"
#include "state/learn_job.h"

namespace tirnel::state {

// Process-wide; only ever raised. A watch goes on only while it still holds its job's value.
std::atomic<std::uint64_t>& learn_generation();

// Raises the counter and sends the job with the new value; dropped when the watcher is gone.
void begin_watch(runtime::Sender<state::LearnJob>& sender, std::string pasted, std::string category,
                 bool capture, std::uint64_t at);

}  // namespace tirnel::state
