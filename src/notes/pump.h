#pragma once
// The upload pump: turns a stream of meeting audio into transcript lines. Its audio half
// gathers the blocks and cuts chunks at pauses; its upload half sends the speech of each
// chunk's channels to a notes session, maps the times that come back to the recording and
// hands each line to the main window and the shared transcript, riding out connection
// trouble with retries, then finishes the session for the notes writer's permit.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "http/client.h"
#include "notes/note.h"
#include "runtime/channel.h"
#include "runtime/clock.h"
#include "runtime/error.h"
#include "runtime/locked.h"
#include "upload/import_decoder.h"

namespace tirnel::shell {
class App;
}

namespace tirnel::notes {

inline constexpr std::string_view kConnectionDropped = "Connection dropped. Reconnecting… nothing said is lost.";
// Told instead while the session has never been reached.
inline constexpr std::string_view kNotReachedYet = "Can't reach Tirnel yet. Still trying… nothing said is lost.";
inline constexpr std::string_view kRecoveredDraftTitle = "Recovered meeting draft";
// Why what was left after a stop went unheard when the service had answered nothing for a while.
inline constexpr std::string_view kStoppedAnswering = "Tirnel stopped answering.";

using SharedLines = std::shared_ptr<runtime::Locked<std::vector<Line>>>;
// When the user stopped a recording, once they have.
using StopTime = std::shared_ptr<runtime::Locked<std::optional<runtime::SteadyTime>>>;

struct PumpOutcome {
  std::optional<std::string> permit;
  double cost = 0.0;
  std::optional<std::string> warning;  // why an import's upload stopped partway
};

// The pump's timing, read once by each pump as it starts. Process-wide, for the builds of the
// program that tests start with shorter ones; the program itself keeps these.
struct PumpTimers {
  std::size_t cut_trigger = 960'000;  // samples on channel 0: a minute
  // After a stop, what is left is tried only while the service has answered within this long.
  runtime::Duration stopped_patience = std::chrono::seconds(60);
  // The wait before retry n is min(2^min(n, 4), 15) of these: 2, 4, 8, 15, 15 ... seconds.
  runtime::Duration retry_unit = std::chrono::seconds(1);
};
PumpTimers& pump_timers();

// What both pumps are given.
struct PumpInputs {
  runtime::Receiver<std::vector<std::int16_t>> blocks;  // interleaved frames; closed at the end
  std::uint32_t channels = 1;
  std::string kind;  // sent as the session's kind
  std::string language;
  std::vector<std::string> keyterms;
  std::uint64_t workspace = 0;  // as read when the recording started
  std::shared_ptr<const http::Client> client;
  shell::App* app = nullptr;  // for the events to "main"
  std::filesystem::path data_folder;
  SharedLines transcript;
};

// What of a live meeting's audio was never transcribed: the uploads given up after the stop,
// and the chunks never sent, or a chunk refused while it ran and all the audio after it.
struct Untranscribed {
  double seconds = 0.0;              // of the recording, wherever some channel's speech went unheard
  std::vector<double> by_channel;    // the same for each channel that had speech
  std::optional<std::string> why;    // the first reason, a sentence for the user
};
using SharedUntranscribed = std::shared_ptr<runtime::Locked<Untranscribed>>;

// A live capture's note, which the pump keeps as a draft on disk.
struct LiveNote {
  std::uint64_t id = 0;
  runtime::SteadyTime started;
  SharedUntranscribed untranscribed = std::make_shared<runtime::Locked<Untranscribed>>();
};

// An imported recording's note, saved after each chunk.
struct ImportNote {
  std::uint64_t id = 0;
  std::string title;
  nlohmann::json context;
  double seconds = 0.0;  // the recording's length as measured at the start
  std::shared_ptr<runtime::Locked<double>> done;  // seconds transcribed so far
  // Set when the user stops the import: no more input is coming, even while the decoder and
  // the audio half wait for room, so connection trouble is no longer waited out.
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  // From then on what is left is tried only while the service keeps answering.
  StopTime stopped_at = std::make_shared<runtime::Locked<std::optional<runtime::SteadyTime>>>();
  // How far the decoder got, which knows the length better than the header once it ends.
  upload::SharedDecodedLength decoded = std::make_shared<upload::DecodedLength>();
};

// Runs until the input is closed and the session finished, or the upload failed for good
// while the meeting runs (then the audio half ends at its next hand-over).
boost::asio::awaitable<runtime::Result<PumpOutcome>> pump_live(PumpInputs inputs, LiveNote note);

// The same for a recording being decoded: every channel is the other side's, at most two
// chunks wait, and an upload that fails for good stops the uploads but keeps what was heard.
boost::asio::awaitable<runtime::Result<PumpOutcome>> pump_import(PumpInputs inputs, ImportNote note);

}  // namespace tirnel::notes
