#include "audio/speakers.h"

#include "platform/audio_host.h"

namespace tirnel::audio {

bool mute_speakers() {
  platform::AudioHost& host = platform::audio_host();
  auto muted = host.output_muted();
  if (!muted || *muted) return false;
  return host.set_output_muted(true).ok();
}

void unmute_speakers() { (void)platform::audio_host().set_output_muted(false); }

}  // namespace tirnel::audio
