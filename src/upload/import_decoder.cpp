#include "upload/import_decoder.h"

#include <utility>

namespace tirnel::upload {

void decode_import_thread(std::filesystem::path path, ProblemSlot problem, StopFlag stop, runtime::Sender<Block> blocks) {
  send_recording_blocks(open_recording(path), std::move(problem), std::move(stop), std::move(blocks));
}

void send_recording_blocks(runtime::Result<RecordingDecoder> opened, ProblemSlot problem, StopFlag stop,
                           runtime::Sender<Block> blocks) {
  if (!opened) {
    *problem->lock() = opened.take_error();
    return;
  }
  RecordingDecoder decoder = std::move(*opened);
  while (!stop->load()) {
    auto block = decode_samples(decoder);
    if (!block) {
      *problem->lock() = block.take_error();
      return;
    }
    if (!*block || !blocks.send(std::move(**block))) return;
  }
}

}  // namespace tirnel::upload
