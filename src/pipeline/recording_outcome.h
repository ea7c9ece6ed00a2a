#pragma once
// What a recording yields to its dictation turn: the recognised result, or the failure that
// ended it. The recording task sends exactly one of them on its one-shot channel; a channel
// that ends without a value means the task itself died.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cloud/stream_dictation.h"
#include "runtime/channel.h"
#include "runtime/error.h"

namespace tirnel::pipeline {

struct RecordingOutcome {
  cloud::ListenResult result;
  std::string engine;  // "cloud" or "this-pc"
  // The recorded audio at the microphone rate, only while training capture is allowed.
  std::optional<std::vector<std::int16_t>> audio;
};

// A failed recording or turn. `kept` marks the one failure told apart by its kind: the audio
// was kept for a retry, so the pill offers the retry instead of an error.
struct DictationFailure {
  runtime::Error error;
  bool kept = false;
};

using RecordingResult = runtime::Result<RecordingOutcome, DictationFailure>;

// The turn's end of the recording task.
using RecordingTask = runtime::Receiver<RecordingResult>;

}  // namespace tirnel::pipeline
