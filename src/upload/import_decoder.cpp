#include "upload/import_decoder.h"

#include <algorithm>
#include <string>
#include <utility>

#include "upload/sentences.h"

namespace tirnel::upload {

double DecodedLength::known_seconds(double stated) const {
  const double seconds = static_cast<double>(samples.load()) / output_rate;
  return whole.load() ? seconds : std::max(stated, seconds);
}

void decode_import_thread(std::filesystem::path path, ProblemSlot problem, StopFlag stop, SharedDecodedLength decoded,
                          runtime::Sender<Block> blocks) {
  send_recording_blocks(open_recording(path), std::move(problem), std::move(stop), std::move(decoded), std::move(blocks));
}

void send_recording_blocks(runtime::Result<RecordingDecoder> opened, ProblemSlot problem, StopFlag stop,
                           SharedDecodedLength decoded, runtime::Sender<Block> blocks, double most_seconds) {
  if (!opened) {
    *problem->lock() = opened.take_error();
    return;
  }
  RecordingDecoder decoder = std::move(*opened);
  const auto most = static_cast<std::uint64_t>(most_seconds * output_rate);
  std::uint64_t sent = 0;
  while (!stop->load()) {
    auto block = decode_samples(decoder);
    if (!block) {
      *problem->lock() = block.take_error();
      return;
    }
    if (!*block) {
      decoded->whole = true;
      return;
    }
    Block& samples = **block;
    const bool over = samples.size() > most - sent;
    if (over) samples.resize(most - sent);
    sent += samples.size();
    decoded->samples = sent;
    if (over) {
      decoded->whole = true;
      *problem->lock() = std::string(too_long);
    }
    if ((!samples.empty() && !blocks.send(std::move(samples))) || over) return;
  }
}

}  // namespace tirnel::upload
