#include "pipeline/mute_after_delay.h"

#include <chrono>

#include "audio/speakers.h"
#include "runtime/clock.h"

namespace tirnel::pipeline {

void mute_after_delay(MuteFlags& flags) {
  runtime::clock().sleep_for(std::chrono::milliseconds(250));
  if (flags.ended.load()) return;
  if (audio::mute_speakers()) flags.muted.store(true);
  if (flags.ended.load() && flags.muted.exchange(false)) audio::unmute_speakers();
}

void give_back_speakers(MuteFlags& flags) {
  flags.ended.store(true);
  if (flags.muted.exchange(false)) audio::unmute_speakers();
}

}  // namespace tirnel::pipeline
