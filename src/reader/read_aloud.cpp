#include "reader/read_aloud.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "cloud/api_address.h"
#include "cloud/api_error.h"
#include "cloud/selected_workspace.h"
#include "http/client.h"
#include "json/writer.h"
#include "pill/pill_update.h"
#include "pill/set_pill_clickable.h"
#include "reader/output.h"
#include "runtime/async_runtime.h"
#include "runtime/log.h"
#include "screen/workers.h"
#include "settings/credentials.h"
#include "state/dictation_flags.h"
#include "state/read_aloud_state.h"
#include "text/text.h"
#include "text/utf8.h"

namespace tirnel::reader {
namespace {

using namespace std::chrono_literals;
using boost::asio::awaitable;
using runtime::Status;

constexpr std::size_t queue_limit = 720000;  // 30 s of speech
// The answer's first byte, and each one after it, comes within this; a download held back for
// a full queue is not waiting on the service.
constexpr auto answer_gap_limit = 30s;
// A failure's explanation is a short JSON text. A longer body explains nothing and is not
// parsed: a JSON tree of megabytes of nesting takes hundreds of megabytes.
constexpr std::size_t error_body_limit = 4 * 1024;

bool current(std::uint64_t generation) { return state::read_generation().load() == generation; }

// A stop makes a reading silent, but only a newer reading takes the playing flag and the
// pill's clicks over from it.
bool newest(std::uint64_t generation) { return state::reading_hold().newest(generation); }

// Lets the playing flag and the pill's clicks go, unless a newer reading holds them now.
void let_go(shell::App& app, std::uint64_t generation) {
  if (!state::reading_hold().let_go(generation)) return;
  state::reading().store(false);
  pill::post_pill_clickable(app, false);
}

// While the user dictates the pill is the dictation's: the reading's state comes back once the
// recording has ended (show_reading_state). False when it was held back for the recording.
bool show(shell::App& app, std::string text) {
  if (state::listening().load()) return false;
  pill::update_pill(app, {.state = pill::PillState::reading, .text = std::move(text)});
  return true;
}

// What one reading keeps while its answer streams in, on the blocking worker that runs the
// request.
struct Playback {
  shell::App& app;
  std::uint64_t generation;
  std::size_t characters;
  bool page;
  std::shared_ptr<ReadBuffer> buffer = std::make_shared<ReadBuffer>();
  std::optional<std::string> read_chars;
  long status = 0;
  std::string error_body;
  std::optional<std::string> output_failure;
  KeepRunning keep_running;
  std::optional<char> carried;
  bool last_recording = false;
  bool superseded = false;

  void check_dictation() {
    const bool now = state::listening().load();
    if (!now && last_recording) runtime::async_runtime().spawn(show_reading_state(app, generation));
    last_recording = now;
  }

  std::size_t queued() {
    std::lock_guard lock(buffer->mutex);
    return buffer->samples.size();
  }

  Status start_playing() {
    const bool printable = read_chars && std::all_of(read_chars->begin(), read_chars->end(), [](char c) {
                             return c == '\t' || (c >= 32 && c <= 126);
                           });
    runtime::log(fmt::format("reading: {} of {} characters{}", printable ? *read_chars : "?", characters,
                             page ? " (page)" : ""));
    if (newest(generation)) state::reading().store(true);
    runtime::Result<KeepRunning> started = start_output(buffer, generation);
    if (!started) {
      output_failure = started.error();
      return runtime::fail(started.error());
    }
    keep_running = *started;
    // A reading stopped while its request was under way shows nothing any more. One held back
    // for a recording shows once that has ended, also when it ends before the first chunk.
    if (current(generation)) last_recording = !show(app, "Reading aloud");
    return {};
  }

  // Ends the transfer of a reading that is no longer current.
  Status still_current() {
    if (current(generation)) return {};
    superseded = true;
    return runtime::fail("stopped");
  }

  Status take(std::string_view chunk) {
    if (status < 200 || status > 299) {
      if (error_body.size() + chunk.size() > error_body_limit) {
        error_body.clear();  // read as no explanation at all
        return runtime::fail("The error answer is too long.");
      }
      error_body.append(chunk);
      return {};
    }
    if (Status going_on = still_current(); !going_on) return going_on;
    std::string bytes;
    if (carried) bytes += *std::exchange(carried, std::nullopt);
    bytes.append(chunk);
    if (bytes.size() % 2 == 1) {
      carried = bytes.back();
      bytes.pop_back();
    }
    {
      std::lock_guard lock(buffer->mutex);
      grow_buffer(buffer->samples, bytes);
    }
    check_dictation();
    while (queued() > queue_limit && current(generation)) {
      runtime::clock().sleep_for(200ms);
      check_dictation();
    }
    return {};
  }
};

std::string failure_text(const std::string& body) {
  json::Value value = json::Value::parse(body, nullptr, false);
  if (!value.is_discarded()) {
    if (runtime::Result<cloud::ApiError> error = cloud::api_error_from_value(value)) return error->error;
  }
  return "Reading is unavailable right now.";
}

// The action's body when it is long enough, else the window's document when that is.
awaitable<runtime::Result<std::pair<std::string, bool>>> choose_text(const actions::VoiceAction& action) {
  const std::string body(text::trim(action.body));
  if (text::count_characters(body) > 39) co_return std::pair{body, false};
  runtime::Result<std::string> page = runtime::fail("");
  try {
    page = co_await runtime::async_runtime().blocking([] { return screen::run_read_text(); });
  } catch (const std::exception& error) {
    co_return runtime::fail(error.what());
  }
  if (page && text::count_characters(*page) > 19) co_return std::pair{*page, true};
  if (!body.empty()) co_return std::pair{body, false};
  co_return runtime::fail("Select the text to read first.");
}

// The session and workspace headers only when there are such; no device id or time zone.
http::Request read_request(std::string url, const actions::VoiceAction& action, const std::string& text, bool page) {
  http::Request request;
  request.method = "POST";
  request.url = std::move(url);
  request.body = json::dump(json::Value{{"permit", *action.read}, {"said", action.said}, {"text", text}, {"page", page}});
  request.headers.emplace_back("Content-Type", "application/json");
  if (std::optional<std::string> token = settings::read_credential("session")) {
    request.headers.emplace_back("Authorization", fmt::format("Bearer {}", *token));
  }
  if (const std::uint64_t workspace = cloud::selected_workspace().load(); workspace != 0) {
    request.headers.emplace_back("X-Workspace-Id", std::to_string(workspace));
  }
  return request;
}

std::shared_ptr<Playback> new_playback(shell::App& app, std::uint64_t generation, const std::string& text, bool page) {
  return std::make_shared<Playback>(
      Playback{.app = app, .generation = generation, .characters = text::count_characters(text), .page = page});
}

// The request on its own client, without a limit for the whole exchange: the answer streams
// for as long as the reading lasts. A stop ends it also while the service sends nothing.
runtime::Result<long> stream_answer(const http::Request& request, const std::shared_ptr<Playback>& playback) {
  http::Options options;
  options.idle_timeout = answer_gap_limit;
  runtime::Result<std::shared_ptr<http::Client>> client = http::Client::create(options);
  if (!client) return runtime::fail(client.error());
  http::StreamHandler handler;
  handler.on_header = [playback](std::string_view name, std::string_view value) {
    if (strcasecmp(std::string(name).c_str(), "x-read-chars") == 0) playback->read_chars = std::string(value);
  };
  handler.on_status = [playback](long status) -> Status {
    playback->status = status;
    return status >= 200 && status <= 299 ? playback->start_playing() : Status{};
  };
  handler.on_body = [playback](std::string_view chunk) { return playback->take(chunk); };
  handler.on_progress = [playback] { return playback->still_current(); };
  return (*client)->stream(request, handler);
}

void show_idle(shell::App& app) { pill::update_pill(app, pill::PillUpdate{.state = pill::PillState::idle}); }

}  // namespace

awaitable<void> show_reading_state(shell::App& app, std::uint64_t generation) {
  co_await runtime::sleep(2500ms);
  // A reading that has ended meanwhile leaves the pill to whatever came after it.
  if (state::listening().load() || !current(generation) || !state::reading().load()) co_return;
  show(app, state::read_paused().load() ? "Paused" : "Reading aloud");
}

awaitable<Status> read_aloud(shell::App& app, actions::VoiceAction action) {
  if (!action.read) co_return runtime::fail("Couldn't start reading.");
  runtime::Result<std::pair<std::string, bool>> chosen = co_await choose_text(action);
  if (!chosen) co_return runtime::fail(chosen.error());
  const std::string text = chosen.value().first;
  const bool page = chosen.value().second;
  // The session goes only where every cloud call may take it; a refused address stops nothing.
  runtime::Result<std::string> url = cloud::credential_url("/v1/read");
  if (!url) co_return runtime::fail(url.take_error());

  const std::uint64_t generation = state::read_generation().fetch_add(1) + 1;
  state::reading_hold().take(generation);
  state::read_paused().store(false);
  show(app, "Getting it ready…");
  pill::post_pill_clickable(app, true);

  const http::Request request = read_request(std::move(*url), action, text, page);
  const std::shared_ptr<Playback> playback = new_playback(app, generation, text, page);
  std::function<runtime::Result<long>()> job = [request, playback] { return stream_answer(request, playback); };
  runtime::Result<long> streamed = co_await runtime::async_runtime().blocking(std::move(job));

  const bool answered = streamed || playback->status != 0;
  std::optional<std::string> unplayed;
  if (playback->superseded) {
    // Stopped before or while its answer came: it ends without a word.
  } else if (!answered) {
    unplayed = "Couldn't reach Tirnel. Check your connection.";
  } else if (playback->status < 200 || playback->status > 299) {
    unplayed = failure_text(playback->error_body);
  } else if (playback->output_failure) {
    unplayed = playback->output_failure;
  }
  if (unplayed) {
    let_go(app, generation);
    co_return runtime::fail(*unplayed);
  }
  const bool cut_off = !streamed && !playback->superseded;

  while (current(generation) && playback->queued() > 1) {
    co_await runtime::sleep(150ms);
    playback->check_dictation();
  }
  {
    std::lock_guard lock(playback->buffer->mutex);
    playback->buffer->samples.clear();
  }
  if (playback->keep_running) playback->keep_running->store(false);
  let_go(app, generation);
  if (current(generation) && !state::listening().load()) show_idle(app);
  if (cut_off) co_return runtime::fail("The reading was cut off.");
  co_return Status{};
}

}  // namespace tirnel::reader
