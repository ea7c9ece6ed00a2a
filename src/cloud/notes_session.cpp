#include "cloud/notes_session.h"

#include <fmt/format.h>

#include "cloud/answer_members.h"
#include "cloud/api_address.h"
#include "cloud/sender.h"
#include "cloud/sentences.h"
#include "json/writer.h"
#include "runtime/async_runtime.h"
#include "settings/credentials.h"
#include "text/url_encode.h"

namespace tirnel::cloud {
namespace {

runtime::Failure<NotesRequestError> notes_failure(std::string_view message, bool retryable) {
  return {NotesRequestError{std::string(message), retryable}};
}

std::string session_path(std::string_view session_id) {
  return "/v1/notes/sessions/" + text::encode_path_segment(session_id);
}

std::string little_endian_bytes(const std::vector<std::int16_t>& samples) {
  std::string bytes;
  bytes.reserve(samples.size() * 2);
  for (std::int16_t sample : samples) {
    const auto bits = static_cast<std::uint16_t>(sample);
    bytes += static_cast<char>(bits & 0xff);
    bytes += static_cast<char>(bits >> 8);
  }
  return bytes;
}

// A meeting's audio goes up on threads of its own: on the shared blocking pool a live
// meeting's chunks would wait behind whatever long transfers fill it. One recording sends one
// request at a time, and only one records or imports at once.
runtime::BlockingPool& session_transfers() {
  static runtime::BlockingPool& pool = runtime::async_runtime().add_blocking_pool(2);
  return pool;
}

// Builds and sends on the session's own threads.
boost::asio::awaitable<NotesResult<json::Value>> post_notes(std::shared_ptr<const http::Client> client,
                                                            std::uint64_t workspace, std::string path,
                                                            std::string content_type, std::string body) {
  return session_transfers().blocking(
      [client = std::move(client), workspace, path = std::move(path), content_type = std::move(content_type),
       body = std::move(body)]() -> NotesResult<json::Value> {
        auto request = build_notes_request(workspace, path);
        if (!request) return runtime::Failure<NotesRequestError>{request.take_error()};
        request->headers.emplace_back("Content-Type", content_type);
        request->body = body;
        return read_notes_response(*client, *request);
      });
}

}  // namespace

NotesResult<http::Request> build_notes_request(std::uint64_t workspace, std::string path) {
  auto token = settings::read_credential("session");
  if (!token) return notes_failure(kSignInToTakeNotes, false);
  auto url = credential_url(path);
  if (!url) return notes_failure(url.error(), false);
  http::Request request{
      "POST", std::move(*url), {{"Authorization", "Bearer " + *token}}, {}, call_timeouts().notes, kAnswerLimit};
  if (workspace != 0) request.headers.emplace_back("X-Workspace-Id", std::to_string(workspace));
  return request;
}

NotesResult<json::Value> read_notes_response(const http::Client& client, const http::Request& request) {
  std::string body;
  http::StreamHandler collect{.on_body = [&body](std::string_view piece) {
                                body.append(piece);
                                return runtime::Status{};
                              }};
  auto status = client.stream(request, collect);
  if (!status) return notes_failure(kUnreachable, true);
  json::Value value = answer_value(body);
  if (*status < 400) return value;
  return notes_failure(failure_sentence(*status, value), *status == 429 || *status >= 500);
}

boost::asio::awaitable<NotesResult<std::string>> start_notes_session(std::shared_ptr<const http::Client> client,
                                                                     std::uint64_t workspace, std::string kind,
                                                                     std::string language,
                                                                     std::vector<std::string> keyterms,
                                                                     std::optional<double> seconds) {
  json::Value body{{"kind", std::move(kind)},
                   {"language", std::move(language)},
                   {"keyterms", std::move(keyterms)},
                   {"seconds", seconds ? json::Value(*seconds) : json::Value(nullptr)}};
  auto answer = co_await post_notes(std::move(client), workspace, "/v1/notes/sessions", "application/json",
                                    json::dump(body));
  if (!answer) co_return runtime::Failure<NotesRequestError>{answer.take_error()};
  if (auto id = string_member(*answer, "id")) co_return std::move(*id);
  co_return notes_failure(kUnexpectedResponse, true);
}

std::string notes_audio_path(std::string_view session_id, std::uint32_t chunk, std::uint8_t channel, double seconds) {
  return fmt::format("{}/audio?chunk={}&channel={}&seconds={:.2f}", session_path(session_id), chunk, channel, seconds);
}

boost::asio::awaitable<NotesResult<std::vector<NotesUtterance>>> upload_notes_audio(
    std::shared_ptr<const http::Client> client, std::uint64_t workspace, std::string session_id, std::uint32_t chunk,
    std::uint8_t channel, double seconds, std::vector<std::int16_t> samples) {
  auto answer = co_await post_notes(std::move(client), workspace, notes_audio_path(session_id, chunk, channel, seconds),
                                    "application/octet-stream", little_endian_bytes(samples));
  if (!answer) co_return runtime::Failure<NotesRequestError>{answer.take_error()};
  std::vector<NotesUtterance> lines;
  if (const json::Value* found = member(*answer, "lines"); found != nullptr && found->is_array()) {
    if (auto read = deserialize_utterance_list(*found)) lines = std::move(read).value();
  }
  co_return lines;
}

boost::asio::awaitable<NotesResult<NotesSessionFinish>> finish_notes_session(std::shared_ptr<const http::Client> client,
                                                                             std::uint64_t workspace,
                                                                             std::string session_id) {
  auto answer = co_await post_notes(std::move(client), workspace, session_path(session_id) + "/finish",
                                    "application/json", "{}");
  if (!answer) co_return runtime::Failure<NotesRequestError>{answer.take_error()};
  co_return NotesSessionFinish{string_member(*answer, "permit"), number_member(*answer, "cost").value_or(0.0)};
}

}  // namespace tirnel::cloud
