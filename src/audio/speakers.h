#pragma once
// Muting the default output while the user dictates, and giving it back only when this
// program was the one that muted it.

namespace tirnel::audio {

// True only when this call muted the speakers: false when they were muted already or the
// output cannot be reached, so that a user's own mute is never undone.
bool mute_speakers();

// Unmutes the default output; failures are ignored.
void unmute_speakers();

}  // namespace tirnel::audio
