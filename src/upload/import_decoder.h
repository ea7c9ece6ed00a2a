#pragma once
// The body of an import's decoder thread: decodes one recording into a bounded channel of
// 16 kHz blocks for the upload pump, until the end, a stop request, a failure, or until
// nothing receives the blocks any more.

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "runtime/channel.h"
#include "runtime/error.h"
#include "runtime/locked.h"
#include "upload/box_resampler.h"
#include "upload/recording_decoder.h"

namespace tirnel::upload {

// The sentence of what went wrong, shared with the import that reads it once decoding ended.
using ProblemSlot = std::shared_ptr<runtime::Locked<std::optional<std::string>>>;
using StopFlag = std::shared_ptr<std::atomic<bool>>;

// Opens `path` and sends its blocks. A failure puts its sentence into `problem` (replacing
// what was there). `stop` is read before each block. Ending closes `blocks`.
void decode_import_thread(std::filesystem::path path, ProblemSlot problem, StopFlag stop, runtime::Sender<Block> blocks);

// The same for a recording already being opened (or that failed to open). A header may state
// less than the file holds, so the length is held to `most_seconds` on what is decoded: the
// blocks end there and the problem says why.
void send_recording_blocks(runtime::Result<RecordingDecoder> opened, ProblemSlot problem, StopFlag stop,
                           runtime::Sender<Block> blocks, double most_seconds = longest_recording_seconds);

}  // namespace tirnel::upload
