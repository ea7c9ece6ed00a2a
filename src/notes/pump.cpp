#include "notes/pump.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "cloud/notes_session.h"
#include "json/writer.h"
#include "notes/note_record.h"
#include "notes/store.h"
#include "notes_chunks/notes_chunks.h"
#include "runtime/tasks.h"
#include "runtime/log.h"
#include "runtime/thread.h"
#include "shell/app.h"

namespace tirnel::notes {
namespace {

using cloud::NotesRequestError;
using cloud::NotesResult;
using notes_chunks::Samples;

constexpr std::uint64_t rate = 16'000;
constexpr std::size_t least_rest = 16'000;    // a last second is worth sending
constexpr std::size_t live_queue = 4'096;
constexpr std::size_t import_queue = 2;
constexpr unsigned retries_after_end = 5;
constexpr unsigned tell_user_at = 2;

struct AudioChunk {
  std::vector<Samples> channels;
  std::uint64_t start = 0;  // samples per channel before it
  std::uint32_t index = 0;

  double seconds() const { return static_cast<double>(channels[0].size()) / static_cast<double>(rate); }
};

using Flag = std::shared_ptr<std::atomic<bool>>;

// Distributes blocks over the channels and hands over a chunk whenever channel 0 reaches the
// cut trigger, then whatever is left; the ended flag goes up before that last hand-over, so the
// upload half treats every try of the last chunk as one after the stop. Once the upload half is
// over nothing more can go up, so it ends at the next block rather than at its next
// hand-over: the capture learns of a failure at once, and what it gathered is still handed
// over to be counted as unheard. A live meeting's patience after the stop starts when its
// input ends.
void run_audio_half(runtime::Receiver<Samples> blocks, std::uint32_t channel_count, std::size_t cut_trigger,
                    runtime::Sender<AudioChunk> chunks, Flag ended, Flag uploads_over, StopTime input_ended_at) {
  std::vector<Samples> channels(channel_count);
  std::uint64_t start = 0;
  std::uint32_t index = 0;
  bool handed_over = true;
  while (handed_over && !uploads_over->load()) {
    std::optional<Samples> block = blocks.recv();
    if (!block) break;
    for (std::size_t j = 0; j < block->size(); ++j) channels[j % channel_count].push_back((*block)[j]);
    if (channels[0].size() < cut_trigger) continue;
    const std::size_t cut = notes_chunks::find_cut(channels, channels[0].size());
    AudioChunk chunk{{}, start, index};
    for (Samples& channel : channels) {
      chunk.channels.emplace_back(channel.begin(), channel.begin() + static_cast<std::ptrdiff_t>(cut));
      channel.erase(channel.begin(), channel.begin() + static_cast<std::ptrdiff_t>(cut));
    }
    handed_over = chunks.send(std::move(chunk));
    ++index;
    start += cut;
  }
  if (input_ended_at) *input_ended_at->lock() = runtime::clock().steady_now();
  ended->store(true);
  if (channels[0].size() >= least_rest) chunks.send(AudioChunk{std::move(channels), start, index});
  chunks.close();
}

// The audio half waits on blocking receives and sends, so it holds a thread for the whole
// recording: one of its own, since on the shared blocking pool it would wait behind whatever
// long transfers fill it while the meeting's audio piles up. A thread the system refuses ends
// the recording's input as the audio half would, so the upload half still finishes.
void start_audio_half(runtime::Receiver<Samples> blocks, std::uint32_t channel_count, std::size_t cut_trigger,
                      runtime::Sender<AudioChunk> chunks, Flag ended, Flag uploads_over, StopTime input_ended_at,
                      runtime::OneshotSender<bool> done) {
  auto handed = std::make_shared<runtime::Sender<AudioChunk>>(std::move(chunks));
  auto finished = std::make_shared<runtime::OneshotSender<bool>>(std::move(done));
  auto started = runtime::spawn_thread(
      {}, [blocks = std::make_shared<runtime::Receiver<Samples>>(std::move(blocks)), channel_count, cut_trigger, handed,
           ended, uploads_over = std::move(uploads_over), input_ended_at = std::move(input_ended_at), finished] {
        run_audio_half(std::move(*blocks), channel_count, cut_trigger, std::move(*handed), ended, uploads_over,
                       input_ended_at);
        (void)std::move(*finished).send(true);
      });
  if (!started) {
    runtime::log(fmt::format("notes: the meeting's audio couldn't be taken: {}", started.error().chain()));
    ended->store(true);
    handed->close();
    (void)std::move(*finished).send(true);
    return;
  }
  started->detach();
}

std::uint64_t samples_at(double seconds) {
  const double x = seconds * static_cast<double>(rate);
  if (!(x > 0.0)) return 0;
  if (x >= static_cast<double>(std::numeric_limits<std::uint64_t>::max())) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(x);
}

bool has_speech(const Samples& channel) { return notes_chunks::speech_spans(channel).has_value(); }

class Pump {
 public:
  Pump(PumpInputs inputs, std::variant<LiveNote, ImportNote> note)
      : in_(std::move(inputs)),
        note_(std::move(note)),
        ended_(std::make_shared<std::atomic<bool>>(false)),
        uploads_over_(std::make_shared<std::atomic<bool>>(false)) {
    const auto* upload = std::get_if<ImportNote>(&note_);
    stopped_at_ = upload != nullptr ? upload->stopped_at : std::make_shared<runtime::Locked<std::optional<runtime::SteadyTime>>>();
    if (const auto* live = std::get_if<LiveNote>(&note_)) live->untranscribed->lock()->by_channel.assign(in_.channels, 0.0);
  }

  boost::asio::awaitable<runtime::Result<PumpOutcome>> run() {
    auto [chunk_sender, chunks] = runtime::bounded<AudioChunk>(import() ? import_queue : live_queue);
    auto [done_sender, audio_done] = runtime::oneshot<bool>();
    start_audio_half(std::move(in_.blocks), in_.channels, timers_.cut_trigger, std::move(chunk_sender), ended_,
                     uploads_over_, import() ? nullptr : stopped_at_, std::move(done_sender));
    runtime::Result<PumpOutcome> outcome = co_await upload_half(chunks);
    uploads_over_->store(true);
    if (import()) {
      chunks.close();  // a hand-over waiting for room fails, and the audio half ends
      (void)co_await audio_done.async_recv();
      co_return outcome;
    }
    // A live meeting's queue has room for hours: what its audio half still holds is handed
    // over, and whatever an upload half that ended early never sent is counted as unheard.
    (void)co_await audio_done.async_recv();
    while (std::optional<AudioChunk> left = chunks.try_recv()) {
      std::vector<std::size_t> spoken;
      for (std::size_t c = 0; c < left->channels.size(); ++c) {
        if (has_speech(left->channels[c])) spoken.push_back(c);
      }
      lost(*left, spoken, outcome ? std::string_view{} : std::string_view(outcome.error()));
    }
    chunks.close();
    co_return outcome;
  }

 private:
  bool import() const { return std::holds_alternative<ImportNote>(note_); }

  bool input_ended() const {
    const auto* upload = std::get_if<ImportNote>(&note_);
    return ended_->load() || (upload != nullptr && upload->stop->load());
  }

  // Whether a stopped recording's service has answered nothing for the whole patience, counted
  // from the stop or from its last answer after it. A service that takes the audio and never
  // answers would otherwise hold the stop through every try of every request, for many
  // minutes. A request on its way is never cut short by it: each ends by its own time-outs,
  // so a slow answer that is coming still arrives.
  bool patience_run_out() const {
    std::optional<runtime::SteadyTime> since = stopped_at_->copy();
    if (!since) return false;
    if (last_answer_ && *last_answer_ > *since) since = last_answer_;
    return runtime::clock().steady_now() - *since >= timers_.stopped_patience;
  }

  void emit(std::string_view event, const nlohmann::json& payload) const {
    if (in_.app != nullptr) (void)in_.app->emit_to("main", event, payload);
  }

  // Sends until the answer comes or trying again can no longer help. While the recording
  // runs a dropped connection is waited out however long it lasts; after its end (or an
  // import's stop) each request gets five more tries at most, and none once the service has
  // answered nothing for the patience. `told` is the sentence the user reads once the second
  // try fails. A request that must be `sent` is tried once even then: the finish, without
  // which the lines that did arrive could not be written up.
  template <class T, class Send>
  boost::asio::awaitable<NotesResult<T>> with_retries(Send send, std::string_view told = kConnectionDropped,
                                                      bool sent = false) {
    unsigned counter = 0;
    for (;;) {
      if (note_deleted()) co_return deleted();
      if (!(sent && counter == 0) && input_ended() && patience_run_out()) co_return stopped_answering();
      NotesResult<T> result = co_await send();
      if (result) {
        last_answer_ = runtime::clock().steady_now();
        co_return result;
      }
      if (!result.error().retryable) co_return result;
      if (input_ended() && patience_run_out()) co_return stopped_answering();
      if (input_ended() && counter >= retries_after_end) co_return result;
      ++counter;
      if (counter == tell_user_at) emit("notes-audio", std::string(told));
      runtime::log(fmt::format("notes: request failed ({}); retrying (attempt {})", result.error().message, counter));
      co_await runtime::sleep(timers_.retry_unit * std::min(1u << std::min(counter, 4u), 15u));
    }
  }

  static runtime::Failure<NotesRequestError> stopped_answering() {
    return {NotesRequestError{std::string(kStoppedAnswering), true}};
  }

  // A meeting can be deleted once its stop began, while what is left of it still goes up:
  // from then on none of its audio is sent and its session is not finished.
  bool note_deleted() const {
    const std::uint64_t id = import() ? std::get<ImportNote>(note_).id : std::get<LiveNote>(note_).id;
    return was_deleted_here(in_.data_folder, id);
  }
  static runtime::Failure<NotesRequestError> deleted() { return {NotesRequestError{std::string(kNoteDeleted), false}}; }

  boost::asio::awaitable<runtime::Result<PumpOutcome>> upload_half(runtime::Receiver<AudioChunk>& chunks) {
    const std::optional<double> seconds =
        import() ? std::optional<double>(std::get<ImportNote>(note_).seconds) : std::nullopt;
    auto session = co_await with_retries<std::string>(
        [&] {
          return cloud::start_notes_session(in_.client, in_.workspace, in_.kind, in_.language, in_.keyterms, seconds);
        },
        kNotReachedYet);
    if (!session) co_return runtime::fail(session.take_error().message);
    runtime::log("notes: session started");
    session_ = std::move(*session);

    std::optional<std::string> warning;
    while (!warning) {
      std::optional<AudioChunk> chunk = co_await chunks.async_recv();
      if (!chunk) break;
      auto uploaded = co_await upload_chunk(*chunk);
      if (!uploaded) co_return runtime::fail(uploaded.take_error());
      warning = std::move(*uploaded);
      if (import() && !warning) record_progress(*chunk);
    }
    if (warning) chunks.close();

    auto finished = co_await with_retries<cloud::NotesSessionFinish>(
        [&] { return cloud::finish_notes_session(in_.client, in_.workspace, session_); }, kConnectionDropped, true);
    if (!finished) co_return runtime::fail(finished.take_error().message);
    co_return PumpOutcome{std::move(finished->permit), finished->cost, std::move(warning)};
  }

  // Uploads the speech of each channel and adds the lines heard. Fails when a live meeting
  // still running lost an upload for good, keeping what the chunk's channels before it gave;
  // gives the warning when an import did.
  boost::asio::awaitable<runtime::Result<std::optional<std::string>>> upload_chunk(AudioChunk& chunk) {
    const double chunk_seconds = chunk.seconds();
    const std::uint64_t chunk_start = chunk.start * 1'000 / rate;
    std::vector<Line> lines;
    std::vector<std::size_t> unheard;
    std::string why;                     // the first reason a channel went unheard
    std::optional<std::string> failed;  // a running meeting's upload given up: no later channel is sent
    for (std::size_t c = 0; c < chunk.channels.size(); ++c) {
      std::optional<notes_chunks::SpeechSpans> speech = notes_chunks::speech_spans(chunk.channels[c]);
      if (!speech) continue;
      if (failed) {
        unheard.push_back(c);
        continue;
      }
      const std::uint8_t channel = import() ? 1 : static_cast<std::uint8_t>(c);
      auto heard = co_await with_retries<std::vector<cloud::NotesUtterance>>([&] {
        return cloud::upload_notes_audio(in_.client, in_.workspace, session_, chunk.index, channel, chunk_seconds,
                                         speech->compacted);
      });
      if (!heard) {
        const std::string& error = heard.error().message;
        if (error == kNoteDeleted) co_return runtime::fail(error);
        if (import()) {
          runtime::log(fmt::format("notes: upload stopped partway: {}", error));
          co_return std::optional<std::string>(error);
        }
        unheard.push_back(c);
        if (why.empty()) why = error;
        if (!ended_->load()) {
          failed = error;
        } else {
          runtime::log(fmt::format("notes: dropped a chunk after stop: {}", error));
        }
        continue;
      }
      for (const cloud::NotesUtterance& utterance : *heard) {
        const std::uint64_t mapped = notes_chunks::source_position(speech->map, samples_at(utterance.start));
        Line line{channel == 1 ? "them" : "me", utterance.text, chunk_start + mapped * 1'000 / rate,
                  channel == 1 ? utterance.speaker : std::nullopt};
        lines.push_back(std::move(line));
      }
    }
    std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.at < b.at; });
    add_lines(std::move(lines));
    lost(chunk, unheard, why);
    if (failed) co_return runtime::fail(std::move(*failed));
    co_return std::optional<std::string>();
  }

  // A live meeting's draft is saved once the chunk's last line is in, so that a meeting cut
  // off by a crash is found with every line that was shown.
  void add_lines(std::vector<Line> lines) {
    if (lines.empty()) return;
    for (Line& line : lines) {
      emit("notes-line", json::to_value(line));
      in_.transcript->lock()->push_back(std::move(line));
    }
    if (const auto* live = std::get_if<LiveNote>(&note_)) save_draft(*live, in_.transcript->copy());
  }

  void save_draft(const LiveNote& live, std::vector<Line> transcript) {
    const runtime::SteadyTime now = runtime::clock().steady_now();
    Note draft;
    draft.id = live.id;
    draft.kind = in_.kind;
    draft.title = std::string(kRecoveredDraftTitle);
    draft.seconds = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(now - live.started).count());
    draft.lines = std::move(transcript);
    save_recording(std::move(draft));
  }

  // Into the note as it is stored: a question asked about the draft, or Keep, stays.
  void save_recording(Note recorded) {
    const std::uint64_t id = recorded.id;
    auto saved = change_note(in_.data_folder, id, recording_change(std::move(recorded)),
                             {.stamped = false, .anew_when_unreadable = true});
    // One deleted during its stop is no longer sent, and its last answer is dropped.
    if (!saved && saved.error() != kNoteDeleted) {
      runtime::log(fmt::format("notes: could not save partial transcript: {}", saved.error()));
    }
  }

  // A live meeting's channels of a chunk that will not be transcribed, counted for the note:
  // the chunk's length once for the recording, and once for each of those channels.
  void lost(const AudioChunk& chunk, const std::vector<std::size_t>& channels, std::string_view why) const {
    const auto* live = std::get_if<LiveNote>(&note_);
    if (live == nullptr || channels.empty()) return;
    auto untranscribed = live->untranscribed->lock();
    untranscribed->seconds += chunk.seconds();
    for (std::size_t c : channels) untranscribed->by_channel[c] += chunk.seconds();
    if (!untranscribed->why && !why.empty()) untranscribed->why = std::string(why);
  }

  void record_progress(const AudioChunk& chunk) {
    const ImportNote& upload = std::get<ImportNote>(note_);
    const double done = static_cast<double>(chunk.start + chunk.channels[0].size()) / static_cast<double>(rate);
    *upload.done->lock() = done;
    // The decoder runs ahead of the uploads and knows the length for sure once it reached the
    // end: a header that stated more or less is not shown as the length for long.
    const double seconds = std::max(upload.decoded->known_seconds(upload.seconds), done);
    emit("notes-import-progress", nlohmann::json{{"done", done}, {"seconds", seconds}});
    Note note;
    note.id = upload.id;
    note.kind = "upload";
    note.title = upload.title;
    note.context = upload.context;
    note.seconds = seconds > 0.0 ? static_cast<std::uint64_t>(seconds) : 0;
    note.lines = in_.transcript->copy();
    save_recording(std::move(note));  // on a failure the next chunk saves again
  }

  PumpInputs in_;
  const PumpTimers timers_ = pump_timers();
  std::variant<LiveNote, ImportNote> note_;
  Flag ended_;
  Flag uploads_over_;  // set once the upload half has returned
  // When the user stopped an import, or the input of a live meeting ended.
  StopTime stopped_at_;
  std::optional<runtime::SteadyTime> last_answer_;  // of any request, on the upload half's task
  std::string session_;
};

}  // namespace

PumpTimers& pump_timers() {
  static PumpTimers timers;
  return timers;
}

boost::asio::awaitable<runtime::Result<PumpOutcome>> pump_live(PumpInputs inputs, LiveNote note) {
  Pump pump(std::move(inputs), std::move(note));
  co_return co_await pump.run();
}

boost::asio::awaitable<runtime::Result<PumpOutcome>> pump_import(PumpInputs inputs, ImportNote note) {
  Pump pump(std::move(inputs), std::move(note));
  co_return co_await pump.run();
}

}  // namespace tirnel::notes
