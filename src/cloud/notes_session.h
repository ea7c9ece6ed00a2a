#pragma once
// The calls of a notes session: open it, upload each chunk's channels, close it. They carry
// the session token and the workspace but no other context, wait longer than the other
// calls (audio goes up), and say with each failure whether trying again can help.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "cloud/notes_utterance.h"
#include "http/client.h"
#include "json/node.h"
#include "runtime/error.h"

namespace tirnel::cloud {

inline constexpr std::string_view kSignInToTakeNotes = "Sign in to Tirnel to take notes";

struct NotesRequestError {
  std::string message;  // the sentence for the user
  bool retryable = false;
};

template <class T>
using NotesResult = runtime::Result<T, NotesRequestError>;

// A POST to the API base and `path` with the session token and, for a workspace other
// than 0, its id; refused when no session is stored (not retryable) or the API base could
// carry the token in the clear.
NotesResult<http::Request> build_notes_request(std::uint64_t workspace, std::string path);

// Sends a prepared request; the answer's JSON value (null for an empty body or one that is
// not JSON), or the failure: retryable for no answer, 429 and every status of 500 or more.
NotesResult<json::Value> read_notes_response(const http::Client& client, const http::Request& request);

struct NotesSessionFinish {
  std::optional<std::string> permit;
  double cost = 0.0;  // as the service gives it
};

// Opens a session; its id.
boost::asio::awaitable<NotesResult<std::string>> start_notes_session(std::shared_ptr<const http::Client> client,
                                                                     std::uint64_t workspace, std::string kind,
                                                                     std::string language,
                                                                     std::vector<std::string> keyterms,
                                                                     std::optional<double> seconds);

// The path of one channel of one chunk; the session id is one encoded path segment.
std::string notes_audio_path(std::string_view session_id, std::uint32_t chunk, std::uint8_t channel, double seconds);

// Uploads one channel of one chunk as 16-bit little-endian samples; the transcript lines of
// the answer, none when they are missing or any of them is unreadable.
boost::asio::awaitable<NotesResult<std::vector<NotesUtterance>>> upload_notes_audio(
    std::shared_ptr<const http::Client> client, std::uint64_t workspace, std::string session_id, std::uint32_t chunk,
    std::uint8_t channel, double seconds, std::vector<std::int16_t> samples);

boost::asio::awaitable<NotesResult<NotesSessionFinish>> finish_notes_session(std::shared_ptr<const http::Client> client,
                                                                             std::uint64_t workspace,
                                                                             std::string session_id);

}  // namespace tirnel::cloud
