#include "notes/capture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "cloud/selected_workspace.h"
#include "json/writer.h"
#include "notes/note_files.h"
#include "notes/note_record.h"
#include "notes/store.h"
#include "notes/writer.h"
#include "runtime/async_runtime.h"
#include "runtime/log.h"
#include "shell/app.h"
#include "shell/paths.h"
#include "state/app_state.h"

namespace tirnel::notes {
namespace {

using commands::Answer;
using commands::CommandCall;


std::uint64_t whole_seconds_since(runtime::SteadyTime start) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(runtime::clock().steady_now() - start).count();
  return elapsed > 0 ? static_cast<std::uint64_t>(elapsed) : 0;
}

json::OrderedValue lines_value(const SharedLines& lines) { return json::to_ordered(lines->copy()); }

// Clears the busy flag on every way out of `notes_start`.
class BusyClaim {
 public:
  explicit BusyClaim(std::atomic<bool>& busy) : busy_(busy), claimed_(!busy.exchange(true)) {}
  ~BusyClaim() {
    if (claimed_) busy_.store(false);
  }
  BusyClaim(const BusyClaim&) = delete;
  BusyClaim& operator=(const BusyClaim&) = delete;
  bool claimed() const { return claimed_; }

 private:
  std::atomic<bool>& busy_;
  bool claimed_;
};

// Opening the devices waits for the audio thread, so it waits on the blocking pool.
boost::asio::awaitable<runtime::Result<audio::MeetingAudio>> open_meeting_audio(shell::App& app, std::string mic,
                                                                                bool two_channels) {
  return runtime::async_runtime().blocking([app = &app, mic = std::move(mic), two_channels] {
    return audio::start_meeting_audio(mic, two_channels,
                                      [app](const std::string& text) { report_audio_problem(*app, text); });
  });
}

struct CaptureInputs {
  shell::App* app;
  runtime::Sender<audio::StopMeetingAudio> audio_control;
  runtime::Receiver<audio::Block> blocks;
  std::uint32_t channels;
  std::string kind;
  SharedLines lines;
  SharedUntranscribed untranscribed;
  std::uint64_t id;
  runtime::SteadyTime start;
  std::string language;
  std::uint64_t workspace;
  runtime::OneshotSender<CaptureOutcome> outcome;
};

// The capture task: runs the pump while the meeting lasts. When the upload fails for good
// it stops the recording and tells the main window; the capture still counts as running
// until `notes_stop`.
boost::asio::awaitable<void> supervise_capture(CaptureInputs in) {
  shell::App& app = *in.app;
  auto state = app.state<state::AppState>();
  PumpInputs pump{std::move(in.blocks),
                  in.channels,
                  in.kind,
                  in.language,
                  state->settings.copy().vocabulary,
                  in.workspace,
                  state->http,
                  &app,
                  shell::app_data_folder(app),
                  in.lines};
  LiveNote note{in.id, in.start, in.untranscribed};
  runtime::Result<PumpOutcome> pumped = co_await pump_live(std::move(pump), std::move(note));
  if (!pumped) {
    in.audio_control.send(audio::StopMeetingAudio{});
    // A meeting deleted during its stop is no interruption: the stop's answer says it is gone.
    if (pumped.error() != kNoteDeleted) (void)app.emit_to("main", "notes-interrupted", pumped.error());
    (void)std::move(in.outcome).send(runtime::fail(pumped.take_error()));
    co_return;
  }
  const std::filesystem::path folder = shell::app_data_folder(app);
  // The final note carries them as well.
  (void)change_note(
      folder, in.id,
      [&pumped](Note& saved) {
        saved.permit = pumped->permit;
        saved.cost = pumped->cost;
        return runtime::Status();
      },
      {.stamped = false});
  in.audio_control.close();
  (void)std::move(in.outcome).send(CaptureFinish{std::move(pumped->permit), pumped->cost});
}

// Whole seconds, absent when none.
std::optional<std::uint64_t> rounded_seconds(double seconds) {
  if (!(seconds > 0.0)) return std::nullopt;
  return static_cast<std::uint64_t>(std::lround(seconds));
}

// What went untranscribed, on the note: each side of a two-channel meeting on its own.
void tell_untranscribed(const Untranscribed& lost, Note& note) {
  note.untranscribed = rounded_seconds(lost.seconds);
  if (!note.untranscribed) return;
  if (lost.by_channel.size() == 2) {
    note.untranscribed_me = rounded_seconds(lost.by_channel[0]);
    note.untranscribed_them = rounded_seconds(lost.by_channel[1]);
  }
  note.untranscribed_why = lost.why;
  runtime::log(fmt::format("notes: {} s of audio could not be transcribed{}", *note.untranscribed,
                           lost.why ? ": " + *lost.why : ""));
}

constexpr std::string_view in_progress_title = "Meeting in progress";

Note in_progress_note(std::uint64_t id, const std::string& kind) {
  Note note;
  note.id = id;
  note.kind = kind;
  note.title = std::string(in_progress_title);
  return note;
}

}  // namespace

runtime::Locked<std::optional<LiveCapture>>& capture_slot() {
  static runtime::Locked<std::optional<LiveCapture>> slot;
  return slot;
}

runtime::Locked<std::optional<RunningImport>>& import_slot() {
  static runtime::Locked<std::optional<RunningImport>> slot;
  return slot;
}

bool capture_running() { return capture_slot().lock()->has_value(); }

runtime::Status check_deletable(std::uint64_t id) {
  {
    auto running = import_slot().lock();
    if (*running && (*running)->id == id) {
      return runtime::fail("This recording is still being transcribed. Wait for it to finish, then delete it.");
    }
  }
  auto capture = capture_slot().lock();
  if (*capture && (*capture)->id == id) {
    return runtime::fail("This meeting is still being recorded. Stop taking notes, then delete it.");
  }
  return {};
}

std::size_t recover_interrupted_captures(const std::filesystem::path& data_folder) {
  std::size_t recovered = 0;
  // A view of each file finds the few to recover; only those are read whole.
  for (const auto& file : list_note_files(notes_dir(data_folder))) {
    bool interrupted = false;
    view_note_file(file, [&](const NoteView& view) {
      interrupted = view.title == in_progress_title && !view.permit && view.notes.empty();
    });
    if (!interrupted) continue;
    std::optional<Note> read = read_note_file(file);
    if (!read) continue;
    Note& note = *read;
    note.title = std::string(kRecoveredDraftTitle);
    if (auto saved = save_note(data_folder, note); !saved) {
      runtime::log(fmt::format("notes: could not recover an interrupted meeting: {}", saved.error()));
      continue;
    }
    ++recovered;
  }
  if (recovered > 0) runtime::log(fmt::format("notes: recovered {} interrupted meeting{}", recovered, recovered == 1 ? "" : "s"));
  return recovered;
}

void report_audio_problem(shell::App& app, const std::string& text) {
  runtime::log("notes: " + text);
  (void)app.emit_to("main", "notes-audio", text);
}

boost::asio::awaitable<Answer> start_capture(CommandCall call) {
  shell::App& app = call.app();
  auto state = app.state<state::AppState>();
  BusyClaim busy(state->busy);
  if (!busy.claimed()) co_return runtime::fail("Finish the current action before starting notes.");
  const std::uint64_t workspace = cloud::selected_workspace().load();
  if (capture_running()) co_return runtime::fail("You're already taking notes.");
  if (import_slot().lock()->has_value()) co_return runtime::fail("Wait for the recording you uploaded to finish.");
  const settings::Settings settings = state->settings.copy();
  const std::string kind = call.get<std::string>("kind");
  const bool two_channels = kind == "meeting";

  auto audio = co_await open_meeting_audio(app, settings.mic, two_channels);
  if (!audio) co_return runtime::fail(audio.take_error());
  const std::uint64_t id = runtime::now_millis();
  const runtime::SteadyTime start = runtime::clock().steady_now();
  auto lines = std::make_shared<runtime::Locked<std::vector<Line>>>();
  auto untranscribed = std::make_shared<runtime::Locked<Untranscribed>>();
  if (auto saved = save_note(shell::app_data_folder(app), in_progress_note(id, kind)); !saved) {
    audio->stop.send(audio::StopMeetingAudio{});
    co_return runtime::fail(saved.take_error());
  }

  auto [outcome, task] = runtime::oneshot<CaptureOutcome>();
  const std::uint32_t channels = audio->channels;
  runtime::async_runtime().spawn(supervise_capture(CaptureInputs{&app, audio->stop, std::move(audio->blocks), channels, kind,
                                                                 lines, untranscribed, id, start, settings.language, workspace,
                                                                 std::move(outcome)}));
  runtime::log(fmt::format("notes: started ({}, {} channel{})", kind, channels, channels == 2 ? "s" : ""));
  capture_slot().lock()->emplace(LiveCapture{std::move(audio->stop), kind, start, lines, untranscribed, std::move(task), id});
  co_return json::OrderedValue(json::Value{{"id", id}, {"kind", kind}, {"channels", channels}});
}

boost::asio::awaitable<Answer> stop_capture(CommandCall call) {
  shell::App& app = call.app();
  std::optional<LiveCapture> capture = std::exchange(*capture_slot().lock(), std::nullopt);
  if (!capture) co_return runtime::fail("Nothing is recording.");
  capture->audio_control.send(audio::StopMeetingAudio{});
  const std::uint64_t seconds = whole_seconds_since(capture->start);

  CaptureFinish finish;
  std::optional<CaptureOutcome> outcome = co_await capture->task.async_recv();
  if (!outcome) {
    runtime::log("notes: capture task ended: it stopped without an outcome");
  } else if (!*outcome && outcome->error() == kNoteDeleted) {
    runtime::log("notes: deleted during its stop: nothing more of it was sent");
  } else if (!*outcome) {
    runtime::log(fmt::format("notes: connection ended: {}", outcome->error()));
  } else {
    finish = std::move(outcome->value());
  }
  Note note;
  note.id = capture->id;
  note.kind = capture->kind;
  note.title = "Untitled notes";
  note.template_ = call.get<json::Value>("template");
  note.seconds = seconds;
  note.lines = capture->lines->copy();
  note.permit = std::move(finish.permit);
  note.cost = finish.cost;
  note.context = call.optional<json::Value>("context").value_or(nullptr);
  tell_untranscribed(capture->untranscribed->copy(), note);
  runtime::log(fmt::format("notes: stopped after {} s, {} lines", seconds, note.lines.size()));
  // Into the draft as it is stored: a question asked about it, or Keep, while the last audio
  // went up stays.
  auto stored = change_note(shell::app_data_folder(app), note.id, recording_change(note), {.anew_when_unreadable = true});
  if (!stored) co_return runtime::fail(stored.take_error());
  note = std::move(*stored);

  if (!note.lines.empty()) {
    add_meeting_usage(app, note.kind, seconds);
    Note written = note;
    if (auto wrote = co_await write_notes(app, written, note.template_); wrote) {
      note = std::move(written);
    } else if (wrote.error() == kNoteDeleted) {
      co_return runtime::fail(wrote.take_error());
    } else {
      runtime::log(fmt::format("notes: writing failed: {}", wrote.error()));
    }
  }
  co_return json::to_ordered(note);
}

Answer capture_status(CommandCall&) {
  {
    auto running = import_slot().lock();
    if (*running) {
      const RunningImport& upload = **running;
      json::OrderedValue status;
      const double done = upload.done->copy();
      status["done"] = done;
      status["id"] = upload.id;
      status["kind"] = "upload";
      status["lines"] = lines_value(upload.lines);
      status["name"] = upload.name;
      status["seconds"] = std::max(upload.decoded->known_seconds(upload.seconds), done);
      status["stopping"] = upload.stop->load();
      return status;
    }
  }
  auto capture = capture_slot().lock();
  if (!*capture) return json::OrderedValue(nullptr);
  json::OrderedValue status;
  status["elapsed"] = whole_seconds_since((*capture)->start);
  status["id"] = (*capture)->id;
  status["kind"] = (*capture)->kind;
  status["lines"] = lines_value((*capture)->lines);
  return status;
}

Answer stop_import(CommandCall&) {
  auto running = import_slot().lock();
  if (*running) {
    auto stopped_at = (*running)->stopped_at->lock();
    if (!*stopped_at) *stopped_at = runtime::clock().steady_now();
    (*running)->stop->store(true);
  }
  return json::OrderedValue(nullptr);
}

}  // namespace tirnel::notes
