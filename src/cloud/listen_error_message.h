#pragma once
// The user's sentence for a streaming dictation socket that could not be opened.

#include <optional>
#include <string>
#include <string_view>

namespace tirnel::cloud {

inline constexpr std::string_view kUnreachableSentence = "Couldn't reach Tirnel. Check your connection.";

struct ListenConnectError {
  std::optional<unsigned> http_status;  // when the server answered the upgrade with a response
  std::string detail;                   // what went wrong, for the log
};

// "Please sign in to Tirnel again." when the upgrade was answered with 401, otherwise
// "Couldn't reach Tirnel. Check your connection.".
std::string listen_error_message(const ListenConnectError& error);

}  // namespace tirnel::cloud
