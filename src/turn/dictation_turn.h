#pragma once
// The dictation turn: everything from the release of the chord to the result standing in the
// application in front. It awaits the recording, then routes the transcript: Command Mode, a
// spoken edit command, a voice action, a calendar event, a form, or plain dictation.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "hotkey/hotkey_event.h"
#include "pipeline/recording_outcome.h"
#include "runtime/error.h"
#include "shell/app.h"

namespace tirnel::turn {

// What the controller hands to one turn, moved into its task.
struct TurnHandover {
  shell::App* app = nullptr;
  std::string target_app;  // the application in front when the recording started
  pipeline::RecordingTask recording;
  // Set by the microphone watch once one sample of magnitude 2 or more arrived.
  std::shared_ptr<std::atomic<bool>> sound;
  std::uint32_t microphone_rate = 0;
  hotkey::DictationMode mode = hotkey::DictationMode::Dictate;
};

// Success, or the failure the caller shows with the turn-error pill; a failure of the
// recording passes through unchanged (only a dictation's audio is ever kept).
using TurnResult = runtime::Result<void, pipeline::DictationFailure>;

// Run once per recording, never two at the same time.
boost::asio::awaitable<TurnResult> run_dictation_turn(TurnHandover handover);

}  // namespace tirnel::turn
