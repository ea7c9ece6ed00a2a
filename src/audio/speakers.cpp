/*
 * Mutes and unmutes the default output under one lock, remembering whether the mute in force is
 * this program's own. The lock also covers the host calls, so a mute cannot slip in between the
 * exit's last unmute and its ban on further ones.
 */
#include "audio/speakers.h"

#include <mutex>
#include <utility>

#include "platform/audio_host.h"

namespace tirnel::audio {
namespace {

// Whether the speakers are muted by this program, and whether it has ended its muting for good.
struct SpeakersState {
  std::mutex mutex;
  bool muted_here = false;
  bool ended = false;
};

SpeakersState& speakers() {
  static SpeakersState state;
  return state;
}

}  // namespace

bool mute_speakers() {
  SpeakersState& state = speakers();
  std::lock_guard lock(state.mutex);
  if (state.ended) return false;
  platform::AudioHost& host = platform::audio_host();
  auto muted = host.output_muted();
  // An unreadable state counts as a refusal, since a user's own mute could not be told apart.
  if (!muted || *muted) return false;
  if (!host.set_output_muted(true)) return false;
  state.muted_here = true;
  return true;
}

void unmute_speakers() {
  SpeakersState& state = speakers();
  std::lock_guard lock(state.mutex);
  state.muted_here = false;
  (void)platform::audio_host().set_output_muted(false);
}

void give_back_speakers_at_exit() {
  SpeakersState& state = speakers();
  std::lock_guard lock(state.mutex);
  state.ended = true;
  // Clears the mark as it reads it, so a second call unmutes nothing.
  if (std::exchange(state.muted_here, false)) (void)platform::audio_host().set_output_muted(false);
}

}  // namespace tirnel::audio
