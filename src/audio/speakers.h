#pragma once
// Muting the default output while the user dictates, and giving it back only when this
// program was the one that muted it.

namespace tirnel::audio {

// True only when this call muted the speakers: false when they were muted already or the
// output cannot be reached, so that a user's own mute is never undone. Always false once
// `give_back_speakers_at_exit` ran.
bool mute_speakers();

// Unmutes the default output; failures are ignored.
void unmute_speakers();

// At the program's end: unmutes the speakers when this program muted them and nobody has
// unmuted them since (a recording still running), and mutes them no more.
void give_back_speakers_at_exit();

}  // namespace tirnel::audio
