#pragma once
// Live meeting capture: the capture slot that holds the one running capture, the import
// slot that the import of a recording fills, the capture task that runs the upload pump while
// the meeting-audio thread records, and the interface commands that start, stop and report.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "audio/meeting_audio.h"
#include "commands/command_table.h"
#include "notes/pump.h"
#include "runtime/channel.h"
#include "runtime/clock.h"
#include "runtime/error.h"
#include "runtime/locked.h"

namespace tirnel::shell {
class App;
}

namespace tirnel::notes {

// What the capture task leaves: the session's permit and cost, or why the upload ended.
struct CaptureFinish {
  std::optional<std::string> permit;
  double cost = 0.0;
};
using CaptureOutcome = runtime::Result<CaptureFinish>;

struct LiveCapture {
  runtime::Sender<audio::StopMeetingAudio> audio_control;  // one message stops the recording
  std::string kind;
  runtime::SteadyTime start;  // once the audio thread had started
  SharedLines lines;
  SharedUntranscribed untranscribed;  // filled by the pump
  // Gives the capture outcome once; ends without one when the task ended abnormally.
  runtime::Receiver<CaptureOutcome> task;
  std::uint64_t id = 0;
};

// The running import of a recording; the import flow fills and empties its slot.
struct RunningImport {
  std::string name;
  std::shared_ptr<runtime::Locked<double>> done = std::make_shared<runtime::Locked<double>>(0.0);
  SharedLines lines = std::make_shared<runtime::Locked<std::vector<Line>>>();
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  StopTime stopped_at = std::make_shared<runtime::Locked<std::optional<runtime::SteadyTime>>>();
  std::uint64_t id = 0;
  double seconds = 0.0;  // as measured at the start; the decoder may find it otherwise
  upload::SharedDecodedLength decoded = std::make_shared<upload::DecodedLength>();
};

// The two activity slots. When both are held, the import slot is taken first.
runtime::Locked<std::optional<LiveCapture>>& capture_slot();
runtime::Locked<std::optional<RunningImport>>& import_slot();

bool capture_running();

// Whether note `id` may be deleted now: not while it is being recorded or its recording
// transcribed, whose next save would otherwise find it gone. Error: the sentence saying why.
runtime::Status check_deletable(std::uint64_t id);

// A meeting cut off before its first draft is still "Meeting in progress": at start, before
// any capture can run, each becomes a recovered draft with what it holds. Gives how many.
std::size_t recover_interrupted_captures(const std::filesystem::path& data_folder);

// Logs the audio thread's news and tells the live notes panel.
void report_audio_problem(shell::App& app, const std::string& text);

// The command bodies: `notes_start` {kind}, `notes_stop` {template, context?}, `notes_status`
// and `notes_import_stop`.
boost::asio::awaitable<commands::Answer> start_capture(commands::CommandCall call);
boost::asio::awaitable<commands::Answer> stop_capture(commands::CommandCall call);
commands::Answer capture_status(commands::CommandCall& call);
commands::Answer stop_import(commands::CommandCall& call);

}  // namespace tirnel::notes
