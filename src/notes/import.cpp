#include "notes/import.h"

#include <cmath>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "cloud/selected_workspace.h"
#include "notes/capture.h"
#include "notes/note_record.h"
#include "notes/pump.h"
#include "notes/store.h"
#include "notes/writer.h"
#include "runtime/async_runtime.h"
#include "runtime/channel.h"
#include "runtime/log.h"
#include "runtime/run_blocking.h"
#include "runtime/thread.h"
#include "shell/app.h"
#include "shell/paths.h"
#include "state/app_state.h"
#include "text/utf8.h"
#include "upload/import_decoder.h"
#include "upload/recording_decoder.h"
#include "upload/sentences.h"

namespace tirnel::notes {
namespace {

using commands::Answer;
using commands::CommandCall;

constexpr std::size_t queued_blocks = 8;  // about eight seconds of audio ahead of the pump

shell::FileDialog recording_dialog() {
  return shell::FileDialog{.title = "Upload a recording",
                           .extensions = {"mp3", "m4a", "mp4", "mov", "m4v", "wav", "aac", "flac", "ogg", "oga", "opus",
                                          "mkv", "webm"},
                           .suggested_name = {},
                           .filter_name = "Audio and video"};
}

using PickedFile = std::optional<std::string>;

// The dialog belongs to the event loop; the task waits for its answer without holding a
// worker. A dialog that fails or goes away answers nothing, which counts as cancelling.
runtime::Receiver<PickedFile> ask_for_recording(shell::App& app) {
  auto [answer, reply] = runtime::oneshot<PickedFile>();
  app.post([&app, answer = std::move(answer)]() mutable {
    auto picked = app.host().pick_file(recording_dialog());
    (void)std::move(answer).send(picked ? std::move(*picked) : PickedFile());
  });
  return std::move(reply);
}

// Measuring may decode the whole file, so it runs on the blocking pool.
boost::asio::awaitable<runtime::Result<double>> measure_recording(std::filesystem::path path) {
  return runtime::run_blocking([path = std::move(path)] { return upload::open_and_decode(path); });
}

std::uint64_t whole_seconds(double seconds) {
  if (!(seconds > 0.0)) return 0;
  if (seconds >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(seconds);
}

// Everything one import's task is given.
struct ImportTask {
  shell::App* app = nullptr;
  std::filesystem::path path;
  UploadBase base;
  json::Value template_;
  double seconds = 0.0;
  RunningImport shared;  // done, lines and stop as the slot holds them
  std::string language;
  std::uint64_t workspace = 0;
};

// Empties the import slot once, at the end of the task or on the way out of one that failed.
class ImportSlotRelease {
 public:
  ImportSlotRelease() = default;
  ~ImportSlotRelease() { release(); }
  ImportSlotRelease(const ImportSlotRelease&) = delete;
  ImportSlotRelease& operator=(const ImportSlotRelease&) = delete;
  void release() {
    if (!released_) import_slot().lock()->reset();
    released_ = true;
  }

 private:
  bool released_ = false;
};

// The decoder thread runs unnamed and unjoined; it ends by itself once the pump stops taking
// blocks. Without it the channel closes at once and the problem says why nothing came.
void start_decoder(std::filesystem::path path, upload::ProblemSlot problem, upload::StopFlag stop,
                   upload::SharedDecodedLength decoded, runtime::Sender<upload::Block> blocks) {
  auto started = runtime::spawn_thread({}, [path = std::move(path), problem, stop, decoded, blocks]() mutable {
    upload::decode_import_thread(std::move(path), std::move(problem), std::move(stop), std::move(decoded),
                                 std::move(blocks));
  });
  if (!started) {
    runtime::log(fmt::format("notes: the decoder didn't start: {}", started.error().chain()));
    *problem->lock() = "Something went wrong. Try again.";
    return;
  }
  started->detach();
}

boost::asio::awaitable<void> transcribe_import(ImportTask in) {
  ImportSlotRelease slot;
  shell::App& app = *in.app;
  const std::filesystem::path folder = shell::app_data_folder(app);
  auto problem = std::make_shared<runtime::Locked<std::optional<std::string>>>();
  auto [sender, blocks] = runtime::bounded<upload::Block>(queued_blocks);
  start_decoder(in.path, problem, in.shared.stop, in.shared.decoded, std::move(sender));

  auto state = app.state<state::AppState>();
  PumpInputs pump{std::move(blocks), 1,     "upload", in.language, state->settings.copy().vocabulary,
                  in.workspace,      state->http, &app, folder,     in.shared.lines};
  ImportNote pumped_note{in.base.id,    in.base.title,  in.base.context,       in.seconds,
                         in.shared.done, in.shared.stop, in.shared.stopped_at, in.shared.decoded};
  runtime::Result<PumpOutcome> pumped = co_await pump_import(std::move(pump), std::move(pumped_note));

  PumpOutcome outcome;
  std::optional<std::string> trouble;
  if (pumped) {
    outcome = std::move(*pumped);
    trouble = std::move(outcome.warning);
  } else {
    trouble = pumped.take_error();
  }
  if (!trouble) trouble = std::exchange(*problem->lock(), std::nullopt);

  const bool stopped = in.shared.stop->load();
  Note note = new_upload_note(in.base, in.shared.lines->copy(), stopped ? in.shared.done->copy() : in.shared.decoded->known_seconds(in.seconds));
  note.permit = std::move(outcome.permit);
  note.template_ = in.template_;
  note.cost = outcome.cost;
  runtime::log(fmt::format("notes: uploaded recording transcribed, {} lines{}", note.lines.size(),
                           stopped ? " (stopped early)" : ""));

  const bool empty = note.lines.empty();
  if (empty) {
    std::error_code ignored;
    std::filesystem::remove(notes_dir(folder) / fmt::format("{}.json", note.id), ignored);
  } else {
    add_meeting_usage(app, "meeting", note.seconds);
    if (auto stored = change_note(folder, note.id, recording_change(note), {.anew_when_unreadable = true}); !stored) {
      if (!trouble) trouble = stored.take_error();
    } else {
      (void)app.emit_to("main", "notes-import-writing", nullptr);
      if (auto wrote = co_await write_notes(app, note, in.template_); !wrote) {
        runtime::log(fmt::format("notes: writing failed: {}", wrote.error()));
      }
    }
  }
  slot.release();
  (void)app.emit_to("main", "notes-import-done",
                    nlohmann::json{{"empty", empty}, {"id", note.id}, {"problem", trouble ? nlohmann::json(*trouble) : nullptr}});
}

}  // namespace

UploadBase upload_base(const std::filesystem::path& file, std::uint64_t id) {
  const std::filesystem::path name = file.filename();
  if (name.empty()) return UploadBase{"Uploaded recording", nlohmann::json{{"file", ""}}, id};
  return UploadBase{text::to_valid_utf8(file.stem().native()), nlohmann::json{{"file", text::to_valid_utf8(name.native())}},
                    id};
}

Note new_upload_note(const UploadBase& base, std::vector<Line> lines, double seconds) {
  Note note;
  note.id = base.id;
  note.kind = "upload";
  note.title = base.title;
  note.seconds = whole_seconds(seconds);
  note.lines = std::move(lines);
  note.context = base.context;
  return note;
}

runtime::Status check_import_allowed() {
  if (capture_slot().lock()->has_value()) return runtime::fail("Stop taking notes before uploading a recording.");
  if (import_slot().lock()->has_value()) return runtime::fail("A recording is already being transcribed.");
  return {};
}

boost::asio::awaitable<Answer> import_recording(CommandCall call) {
  shell::App& app = call.app();
  if (auto allowed = check_import_allowed(); !allowed) co_return runtime::fail(allowed.take_error());
  std::optional<PickedFile> picked = co_await ask_for_recording(app).async_recv();
  if (!picked || !*picked) co_return json::OrderedValue(nullptr);
  const std::filesystem::path path(**picked);
  if (!path.is_absolute()) co_return runtime::fail(std::string(upload::open_failure));

  (void)app.emit_to("main", "notes-import-reading", nullptr);
  runtime::Result<double> measured = co_await measure_recording(path);
  if (!measured) co_return runtime::fail(measured.take_error());
  const double seconds = *measured;
  if (auto length = upload::check_recording_length(seconds); !length) co_return runtime::fail(length.take_error());

  const UploadBase base = upload_base(path, runtime::now_millis());
  RunningImport running{.name = base.title, .id = base.id, .seconds = seconds};
  bool claimed = false;
  {
    auto imports = import_slot().lock();
    claimed = !imports->has_value() && !capture_slot().lock()->has_value();
    if (claimed) imports->emplace(running);
  }
  if (!claimed) {
    // Something started while the file was measured.
    if (auto allowed = check_import_allowed(); !allowed) co_return runtime::fail(allowed.take_error());
    co_return json::OrderedValue(nullptr);
  }

  const std::filesystem::path folder = shell::app_data_folder(app);
  (void)save_note(folder, new_upload_note(base, {}, seconds));  // the import goes on without it
  runtime::log(fmt::format("notes: transcribing an uploaded recording ({:.0f} min)", seconds / 60.0));
  const std::uint64_t workspace = cloud::selected_workspace().load();
  std::string language = app.state<state::AppState>()->settings.copy().language;

  runtime::async_runtime().spawn(transcribe_import(ImportTask{&app, path, base, call.get<json::Value>("template"), seconds,
                                                              running, std::move(language), workspace}));
  json::OrderedValue result = json::OrderedValue::object();
  result["id"] = base.id;
  result["name"] = base.title;
  result["seconds"] = seconds;
  co_return result;
}

}  // namespace tirnel::notes
