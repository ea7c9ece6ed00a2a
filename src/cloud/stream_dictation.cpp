#include "cloud/stream_dictation.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "audio/resample.h"
#include "audio/speech_gate.h"
#include "cloud/api_address.h"
#include "cloud/listen_endpoint.h"
#include "cloud/listen_messages.h"
#include "cloud/non_empty_text.h"
#include "cloud/selected_workspace.h"
#include "cloud/sentences.h"
#include "cloud/server_msg.h"
#include "runtime/log.h"
#include "settings/credentials.h"
#include "text/text.h"
#include "text/utf8.h"

namespace tirnel::cloud {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kDictationCancelled = "The dictation was cancelled.";
// How long a message may take to go out before the session fails: a peer that reads nothing
// must not hold the dictation. Longer than the summary wait, so that at its deadline the
// wait ends the session, never the limit of a write that has only just gone out.
constexpr runtime::Duration kWriteLimit = kSummaryWait + kCloseWait;

// What one call keeps while it streams.
struct Session {
  Session(ListenRequest request, FeedbackReceiver feedback)
      : request(std::move(request)),
        feedback(std::move(feedback)),
        target_rate(std::min(this->request.microphone_rate, kMaxListenRate)),
        resampler(audio::resample_state(this->request.microphone_rate, kMaxListenRate)),
        gate(audio::gate_state(target_rate)) {
    if (this->request.formatting) format = make_format_request(*this->request.formatting, this->request.vocabulary);
  }

  ListenRequest request;
  FeedbackReceiver feedback;
  std::uint32_t target_rate;
  audio::ResampleState resampler;
  audio::GateState gate;
  std::optional<FormatRequest> format;
  std::string finals;  // the final pieces joined with single blanks, grown as they come
  std::uint64_t samples = 0;
  runtime::SteadyTime last_level{};
  std::optional<runtime::SteadyTime> last_text;
  std::optional<std::string> unreported_text;  // the newest live text, held back until its time
  std::optional<runtime::SteadyTime> deadline;
  bool flush_sent = false;
  bool close_sent = false;
  std::optional<ServerMsg::Summary> summary;
};

void report(Session& session, audio::ListenFeedback feedback) {
  if (session.feedback) session.feedback(feedback);
}

// Sends the newest live text once kTextReportEvery has passed since the last one.
void report_due_text(Session& session) {
  if (!session.unreported_text) return;
  const auto now = runtime::clock().steady_now();
  if (session.last_text && now - *session.last_text < kTextReportEvery) return;
  report(session, audio::feedback::Text{*std::exchange(session.unreported_text, std::nullopt)});
  session.last_text = now;
}

// The end of the finals, then the interim text when there is one.
void offer_live_text(Session& session, std::string_view interim) {
  if (!session.feedback) return;
  std::string live(text::last_characters(session.finals, kLiveTextCharacters));
  if (!interim.empty()) {
    if (!live.empty()) live += ' ';
    live += interim;
    live = std::string(text::last_characters(live, kLiveTextCharacters));
  }
  session.unreported_text = std::move(live);
  report_due_text(session);
}

asio::awaitable<runtime::Status> take_audio(Session& session, ListenSocket& socket, const AudioBlock& block) {
  session.samples += block.size();
  const auto now = runtime::clock().steady_now();
  if (session.feedback && now - session.last_level >= kLevelReportEvery) {
    report(session, audio::feedback::Level{audio::block_level(block)});
    session.last_level = now;
  }
  const auto released = audio::gate_silence(session.gate, audio::resample_box(session.resampler, block));
  if (released.empty()) co_return runtime::Status{};
  co_return co_await socket.send_samples(released, kWriteLimit);
}

// True when the message ends the loop.
bool take_message(Session& session, ServerMsg message, std::optional<std::string>& error) {
  if (auto* transcript = std::get_if<ServerMsg::Transcript>(&message.value)) {
    if (transcript->final) {
      if (!transcript->text.empty()) {
        if (!session.finals.empty()) session.finals += ' ';
        session.finals += transcript->text;
      }
      offer_live_text(session, {});
    } else if (!transcript->text.empty()) {
      offer_live_text(session, transcript->text);
    }
    return false;
  }
  if (auto* summary = std::get_if<ServerMsg::Summary>(&message.value)) {
    if (summary->text) session.finals = *summary->text;
    session.summary = std::move(*summary);
    return true;
  }
  error = std::move(std::get<ServerMsg::Error>(message.value).message);
  return true;
}

// Streams until the loop ends; a failure is the session's failure. Every wait is bounded:
// a write by its own limit, and once the audio has ended the whole rest by the summary
// wait and the close wait.
asio::awaitable<runtime::Status> stream(Session& session, ListenSocket& socket, runtime::Receiver<AudioBlock>& audio,
                                        std::stop_token stop) {
  ListenSources sources(audio, socket, std::move(stop));
  for (;;) {
    report_due_text(session);
    ListenEvent event = co_await next_listen_event(sources);
    switch (event.kind) {
      case ListenEvent::Kind::Audio: {
        auto sent = co_await take_audio(session, socket, event.block);
        if (!sent) co_return sent;
        break;
      }
      case ListenEvent::Kind::AudioEnded: {
        session.deadline = runtime::clock().steady_now() + kSummaryWait;
        sources.set_deadline(*session.deadline);
        auto sent = co_await socket.send_text(flush_message_text(session.format), kWriteLimit);
        if (!sent) co_return sent;
        session.flush_sent = true;
        break;
      }
      case ListenEvent::Kind::DeadlinePassed: {
        if (session.close_sent) co_return runtime::Status{};
        // A close request that cannot go out in the close wait leaves nothing to wait for.
        session.deadline = runtime::clock().steady_now() + kCloseWait;
        sources.set_deadline(*session.deadline);
        auto sent = co_await socket.send_text(kCloseRequest, kCloseWait);
        if (!sent) co_return runtime::Status{};
        session.close_sent = true;
        break;
      }
      case ListenEvent::Kind::Stopped: co_return runtime::fail(std::string(kDictationCancelled));
      case ListenEvent::Kind::Socket:
        switch (event.socket.kind) {
          case SocketEvent::Kind::Text: {
            auto message = deserialize_server_msg(event.socket.data);
            if (!message) break;  // unreadable messages are dropped without a word
            std::optional<std::string> error;
            if (!take_message(session, std::move(*message), error)) break;
            if (error) co_return runtime::fail(std::move(*error));
            co_return runtime::Status{};
          }
          case SocketEvent::Kind::Binary: break;
          case SocketEvent::Kind::Closed: co_return runtime::Status{};
          case SocketEvent::Kind::Failed: co_return runtime::fail(std::move(event.socket.data));
        }
        break;
    }
  }
}

// The closing handshake of a loop that ended normally fits in what is left of the waits, so
// that a silent service holds the dictation no longer than them; once they are over the
// socket is dropped.
asio::awaitable<void> close_within_the_waits(const Session& session, ListenSocket& socket) {
  runtime::Duration limit = kCloseWait;
  if (session.deadline) limit = std::min(limit, *session.deadline - runtime::clock().steady_now());
  if (limit <= runtime::Duration::zero()) {
    co_await socket.drop();
  } else {
    co_await socket.close(limit);
  }
}

// The outcome of a loop that ended normally.
runtime::Result<ListenResult> decide(Session& session) {
  ListenResult result;
  result.text = std::string(text::trim(session.finals));
  const std::uint32_t rate = session.request.microphone_rate;
  result.seconds = static_cast<double>(session.samples) / rate;
  if (result.text.empty() && session.samples == 0) return runtime::fail("no audio captured");
  if (!session.summary && session.samples > rate / 2 && (result.text.empty() || !session.flush_sent))
    return runtime::fail(std::string(kUnreachable));

  if (session.gate.held_back > 0) {
    runtime::log(fmt::format("silence: held back {:.1f}s of {:.1f}s",
                             static_cast<double>(session.gate.held_back) / session.target_rate, result.seconds));
  }
  if (auto& summary = session.summary) {
    result.turn = std::move(summary->turn);
    result.cost = summary->cost / 1'000'000.0;
    result.formatted = non_empty_text(std::move(summary->formatted));
    result.instruction = std::move(summary->instruction);
    result.action = std::move(summary->action);
  }
  return result;
}

asio::awaitable<std::optional<runtime::Result<ListenResult>>> run_session(std::shared_ptr<const http::Client> client,
                                                                          runtime::Receiver<AudioBlock> audio,
                                                                          ListenRequest request,
                                                                          FeedbackReceiver feedback,
                                                                          std::stop_token stop) {
  auto token = settings::read_credential("session");
  if (!token) co_return runtime::fail("Sign in to Tirnel to start dictating");
  auto base = credential_base();
  if (!base) co_return runtime::fail(base.take_error());
  auto target = listen_target(*base);
  if (!target) co_return runtime::fail(target.take_error());
  auto headers = listen_headers(*token, selected_workspace().load());
  if (!headers) co_return runtime::fail(headers.take_error());

  ListenHandshake handshake{std::move(*target), std::move(*headers), client->options().trusted_certificates};
  auto socket = co_await ListenSocket::connect(handshake, kListenConnectLimit, stop);
  if (stop.stop_requested()) {
    if (socket) co_await socket->close(kCloseWait);
    co_return runtime::fail(std::string(kDictationCancelled));
  }
  if (!socket) co_return runtime::fail(listen_error_message(socket.error()));

  Session session(std::move(request), std::move(feedback));
  session.last_level = runtime::clock().steady_now();  // the moment the start message goes
  auto streamed = co_await socket->send_text(listen_start_text(
      make_listen_start(session.target_rate, session.request.language, session.request.vocabulary, session.format)),
      kWriteLimit);
  if (streamed) streamed = co_await stream(session, *socket, audio, stop);
  if (!streamed) {
    // A cancel tells the service with a close frame at once; a failed socket has nothing to say.
    if (stop.stop_requested()) {
      co_await socket->close(kCloseWait);
    } else {
      co_await socket->drop();
    }
    co_return runtime::fail(streamed.take_error());
  }
  co_await close_within_the_waits(session, *socket);
  co_return decide(session);
}

}  // namespace

asio::awaitable<runtime::Result<ListenResult>> stream_dictation(std::shared_ptr<const http::Client> client,
                                                                runtime::Receiver<AudioBlock> audio,
                                                                ListenRequest request, FeedbackReceiver feedback,
                                                                std::stop_token stop) {
  // The socket, its reads and the session's steps all run on one strand. The session ends
  // through `stop` and takes no cancellation from the caller's task: one handed on to the
  // strand would reach a session that has ended meanwhile after it is gone.
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  auto outcome = co_await asio::co_spawn(
      strand,
      run_session(std::move(client), std::move(audio), std::move(request), std::move(feedback), std::move(stop)),
      asio::bind_cancellation_slot(asio::cancellation_slot(), asio::use_awaitable));
  co_return std::move(*outcome);
}

}  // namespace tirnel::cloud
