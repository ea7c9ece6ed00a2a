/*
 * Holds a dictation's stream in a local variable, so the blocking wait for a stop is what keeps
 * the device open after the rate is reported.
 */
#include "audio/microphone_thread.h"

namespace tirnel::audio {

void open_microphone_thread(std::string name, AudioSink sink, runtime::OneshotSender<MicrophoneReport> reply,
                            runtime::Receiver<StopMicrophone> stop) {
  auto opened = open_microphone(name, std::move(sink));
  if (!opened) {
    (void)std::move(reply).send(runtime::fail(opened.take_error()));
    return;
  }
  (void)std::move(reply).send(opened->sample_rate);
  (void)stop.recv();
}

}  // namespace tirnel::audio
