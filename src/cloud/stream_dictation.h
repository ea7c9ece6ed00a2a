#pragma once
// One recording turned into text through the cloud service's streaming socket "/v1/listen":
// a start message, the microphone audio resampled and gated as it arrives, a flush when the
// recording ends, then the service's summary.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "audio/listen_feedback.h"
#include "cloud/format_request.h"
#include "cloud/listen_events.h"
#include "http/client.h"
#include "json/node.h"
#include "runtime/channel.h"
#include "runtime/error.h"

namespace tirnel::cloud {

inline constexpr std::chrono::seconds kListenConnectLimit{8};
inline constexpr std::chrono::seconds kSummaryWait{7};
inline constexpr std::chrono::milliseconds kCloseWait{1500};
inline constexpr std::chrono::milliseconds kLevelReportEvery{50};
// The live text goes to the pill no more often than the level, and only its end: the pill's
// caption shows the last words of one line. Sent whole for every final, a long dictation's
// text would grow the work of each report with its length.
inline constexpr std::chrono::milliseconds kTextReportEvery{50};
inline constexpr std::size_t kLiveTextCharacters = 200;
inline constexpr std::uint32_t kMaxListenRate = 16'000;

struct ListenResult {
  std::string text;                      // the final transcript, trimmed
  std::optional<std::string> turn;       // absent when no summary arrived
  double cost = 0.0;                     // the summary's cost / 1,000,000; meaningless without `turn`
  std::optional<std::string> formatted;  // only when not blank
  std::optional<std::string> instruction;
  std::optional<json::Value> action;
  double seconds = 0.0;  // microphone samples received / microphone rate
};

struct ListenRequest {
  std::uint32_t microphone_rate = kMaxListenRate;  // greater than 0
  std::string language;                            // passed on unchanged, may be empty
  std::vector<std::string> vocabulary;
  std::optional<DictationFormatting> formatting;  // none: the service formats nothing
};

// Receives the live level and text; present only for a live dictation.
using FeedbackReceiver = std::function<void(const audio::ListenFeedback&)>;

// Streams the blocks of `audio` (at the microphone rate, until the sender closes the
// channel) and returns the recognised text, or one sentence for the user. The socket goes to
// the API base of every cloud call and trusts the certificates `client` trusts. The channel is
// closed, and what is still queued in it dropped, when the call returns. A stop requested
// through `stop` (a cancel) ends the session at once: no flush, a closing handshake given at
// most kCloseWait, and the call fails.
boost::asio::awaitable<runtime::Result<ListenResult>> stream_dictation(std::shared_ptr<const http::Client> client,
                                                                       runtime::Receiver<AudioBlock> audio,
                                                                       ListenRequest request,
                                                                       FeedbackReceiver feedback,
                                                                       std::stop_token stop);

}  // namespace tirnel::cloud
