#pragma once
// The client's text messages on the streaming dictation socket: each one compact JSON
// object with its keys in byte order.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/format_request.h"
#include "json/record.h"

namespace tirnel::cloud {

// At most this many vocabulary words go out as key terms, however large the vocabulary.
inline constexpr std::size_t kMaxKeyterms = 50;

// Asks the service to give up on the summary and end the turn.
inline constexpr std::string_view kCloseRequest = R"({"type":"close"})";

// The first message: the audio, the language, the key terms and the formatting wanted.
struct ListenStart {
  std::optional<FormatRequest> format;  // null when no formatting is wanted
  std::vector<std::string> keyterms;
  std::string language;
  std::uint32_t sample_rate = 0;
  std::string type = "start";
};

const json::Record<ListenStart>& json_record(const ListenStart*);

// The start message for audio at `sample_rate`, with the first key terms of `vocabulary`.
ListenStart make_listen_start(std::uint32_t sample_rate, std::string language,
                              const std::vector<std::string>& vocabulary, std::optional<FormatRequest> format);

std::string listen_start_text(const ListenStart& start);

// The message that ends the audio: the same formatting object again (or null).
std::string flush_message_text(const std::optional<FormatRequest>& format);

}  // namespace tirnel::cloud
