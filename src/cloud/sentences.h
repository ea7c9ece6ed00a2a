#pragma once
// The sentences that cloud calls fail with; the interface shows them unchanged.

#include <optional>
#include <string>
#include <string_view>

namespace tirnel::cloud {

inline constexpr std::string_view kUnreachable = "Couldn't reach Tirnel. Check your connection.";
// A build without the service's address, where no call can be made: not the network's fault.
inline constexpr std::string_view kNoServiceAddress = "This copy of Tirnel has no service address, so it can't sign in.";
inline constexpr std::string_view kSignInAgain = "Please sign in to Tirnel again.";
inline constexpr std::string_view kSomethingWentWrong = "Something went wrong. Try again.";
inline constexpr std::string_view kUnexpectedResponse = "unexpected response";
inline constexpr std::string_view kInvalidRequest = "Invalid request";
inline constexpr std::string_view kInvalidWorkspaceRequest = "Invalid workspace request";
inline constexpr std::string_view kInvalidWorkspaceAction = "Invalid workspace action";
// An API base that would carry the session token in the clear.
inline constexpr std::string_view kInsecureApiBase =
    "Tirnel's cloud address must begin with https:// (plain http only to this PC).";

// Why the streaming dictation socket could not be opened.
struct ListenConnectError {
  std::optional<unsigned> http_status;  // when the server answered the upgrade with a response
  std::string detail;                   // what went wrong, for the log
};

// kSignInAgain when the upgrade was answered with 401, otherwise kUnreachable.
std::string listen_error_message(const ListenConnectError& error);

}  // namespace tirnel::cloud
