#pragma once
// Meeting capture: a thread that keeps the microphones and (for a meeting) what the PC
// plays open, and sends 16 kHz blocks paced by the clock, the user's voice on channel 0
// and the PC's sound on channel 1.

#include <cstdint>
#include <string>

#include "audio/meeting_slot.h"
#include "runtime/channel.h"
#include "runtime/error.h"

namespace tirnel::audio {

struct StopMeetingAudio {};

struct MeetingAudio {
  runtime::Sender<StopMeetingAudio> stop;
  std::uint32_t sample_rate = meeting_rate;
  runtime::Receiver<Block> blocks;  // interleaved frames
  std::uint32_t channels = 1;
};

struct MeetingThreadInputs {
  std::string mic;      // the `mic` setting; empty: the default and communications microphones
  bool two_channels = false;
  StatusCallback status;  // told of changes and of a silent or missing microphone
  runtime::OneshotSender<runtime::Status> reply;
  runtime::Receiver<StopMeetingAudio> stop;
  runtime::Sender<Block> blocks;
};

// Starts the capture thread and waits until it has opened its devices.
runtime::Result<MeetingAudio> start_meeting_audio(const std::string& mic, bool two_channels, StatusCallback status);

// The body of the capture thread.
void meeting_audio_thread(MeetingThreadInputs inputs);

}  // namespace tirnel::audio
