#pragma once
// The body of a dictation's microphone thread: opens the microphone, reports its rate or
// why it failed, and keeps it open until told to stop.

#include <cstdint>
#include <string>

#include "audio/capture.h"
#include "runtime/channel.h"
#include "runtime/error.h"

namespace tirnel::audio {

struct StopMicrophone {};

using MicrophoneReport = runtime::Result<std::uint32_t, runtime::Error>;

// Ends after a stop message or once every stop sender is gone; the stream is dropped
// then, which ends the audio channel.
void open_microphone_thread(std::string name, AudioSink sink, runtime::OneshotSender<MicrophoneReport> reply,
                            runtime::Receiver<StopMicrophone> stop);

}  // namespace tirnel::audio
