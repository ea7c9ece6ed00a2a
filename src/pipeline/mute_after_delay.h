#pragma once
// The speakers muted shortly after a recording starts, and given back when it ends.

#include <atomic>

namespace tirnel::pipeline {

// Shared by a recording session and its mute thread. `muted` is only ever taken with an
// exchange, so exactly one side unmutes, once, and only after this program muted.
struct MuteFlags {
  std::atomic<bool> ended{false};
  std::atomic<bool> muted{false};
};

// Body of the mute thread: 250 ms after the start, unless the recording has ended, mutes
// the speakers; when the recording ended meanwhile, unmutes at once.
void mute_after_delay(MuteFlags& flags);

// The end of the recording: marks it ended and unmutes when the speakers are still ours.
void give_back_speakers(MuteFlags& flags);

}  // namespace tirnel::pipeline
