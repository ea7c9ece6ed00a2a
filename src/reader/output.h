#pragma once
// The read-aloud output: a plain thread that opens the default speakers and keeps their
// stream alive, fed from the reading's queue, while the reading's keep-running flag is set.

#include <atomic>
#include <cstdint>
#include <memory>

#include "reader/read_source.h"
#include "runtime/channel.h"
#include "runtime/error.h"

namespace tirnel::reader {

using KeepRunning = std::shared_ptr<std::atomic<bool>>;

// Starts the thread and waits at most 5 s for its report: the flag that keeps the stream,
// or the sentence why the speakers can't be used.
runtime::Result<KeepRunning> start_output(std::shared_ptr<ReadBuffer> buffer, std::uint64_t generation);

// The thread's body: reports once, then holds the stream until `keep_running` is cleared.
void output_thread(runtime::Sender<runtime::Status> report, std::shared_ptr<ReadBuffer> buffer,
                   std::uint64_t generation, KeepRunning keep_running);

}  // namespace tirnel::reader
