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

// What the thread has sent so far. A header may state more or less than the file holds, so
// once `whole` is set the samples are the recording's length.
struct DecodedLength {
  std::atomic<std::uint64_t> samples{0};
  std::atomic<bool> whole{false};  // the end was reached, or the longest recording taken

  // The recording's length in seconds as far as it is known: the samples once `whole`;
  // before, at least what the header `stated` and at least what was decoded so far.
  double known_seconds(double stated) const;
};
using SharedDecodedLength = std::shared_ptr<DecodedLength>;

// Opens `path` and sends its blocks. A failure puts its sentence into `problem` (replacing
// what was there). `stop` is read before each block. Ending closes `blocks`.
void decode_import_thread(std::filesystem::path path, ProblemSlot problem, StopFlag stop, SharedDecodedLength decoded,
                          runtime::Sender<Block> blocks);

// The same for a recording already being opened (or that failed to open). The length is held
// to `most_seconds` on what is decoded, whatever the header says: the blocks end there and
// the problem says why.
void send_recording_blocks(runtime::Result<RecordingDecoder> opened, ProblemSlot problem, StopFlag stop,
                           SharedDecodedLength decoded, runtime::Sender<Block> blocks,
                           double most_seconds = longest_recording_seconds);

}  // namespace tirnel::upload
