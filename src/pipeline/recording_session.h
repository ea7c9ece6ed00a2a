#pragma once
// One recording, from the chord going down until its audio has become a recognition result:
// where the speech is recognised (the cloud's stream, or the PC in private mode and as the
// fall-back when the cloud is out of reach), the microphone on a thread of its own, the
// listening pill, and the task that yields the outcome to the dictation turn.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "audio/microphone_thread.h"
#include "hotkey/hotkey_event.h"
#include "pipeline/mic_watch.h"
#include "pipeline/mute_after_delay.h"
#include "pipeline/recording_task.h"
#include "runtime/channel.h"
#include "runtime/clock.h"
#include "runtime/error.h"
#include "settings/settings.h"
#include "shell/app.h"

namespace tirnel::pipeline {

// The controller's handle of a running recording.
struct RecordingSession {
  runtime::Sender<audio::StopMicrophone> stop;  // a message, or its loss, closes the microphone
  std::uint32_t rate = 0;
  std::string app;  // the target application's name
  runtime::SteadyTime started{};
  RecordingTask task;
  std::shared_ptr<RecordingAbort> abort;
  std::shared_ptr<MuteFlags> flags;
  std::shared_ptr<std::atomic<bool>> sound;  // a sample of magnitude 2 or more arrived
  std::uint64_t id = 0;
  // Shared with the recording task, so that a switch to Command Mode reaches what it keeps.
  std::shared_ptr<std::atomic<hotkey::DictationMode>> mode;
  bool locked = false;
};

// The pill's name of a mode: "dictate" or "command".
std::string pill_mode(hotkey::DictationMode mode);

// Decisions taken once at the start.
struct EngineChoice {
  bool on_device = false;  // a known model is installed
  bool is_private = false;
  bool capture_allowed = false;
};

EngineChoice choose_engine(const settings::Settings& settings, const std::filesystem::path& data_folder,
                           const std::string& app);

// What the start hands to the recording task.
struct RecordingHandover {
  shell::App* app = nullptr;
  std::filesystem::path data_folder;
  settings::Settings settings;
  std::uint32_t rate = 0;
  EngineChoice engine;
  hotkey::DictationMode mode = hotkey::DictationMode::Dictate;  // at the start
  // The session's mode: a switch to Command Mode comes before the stop, so it is final once
  // the microphone's audio has ended.
  std::shared_ptr<const std::atomic<hotkey::DictationMode>> mode_now;
  runtime::Receiver<MicBlock> microphone;
  std::shared_ptr<std::atomic<bool>> sound;
  std::string app_name;
  std::uint64_t id = 0;
  std::uint64_t window = 0;  // the window in front at the start
};

// Blocks until the microphone thread has answered. The failure's message is the user's;
// its causes go to the log.
runtime::Result<RecordingSession, runtime::Error> start_recording(shell::App& app, std::uint64_t id,
                                                                  hotkey::DictationMode mode, bool locked);

// The recording task's body.
boost::asio::awaitable<RecordingResult> run_recording(RecordingHandover handover, std::shared_ptr<RecordingAbort> abort);

}  // namespace tirnel::pipeline
