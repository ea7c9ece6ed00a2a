#pragma once
// The sentences that cloud calls fail with; the interface shows them unchanged.

#include <string_view>

namespace tirnel::cloud {

inline constexpr std::string_view kUnreachable = "Couldn't reach Tirnel. Check your connection.";
inline constexpr std::string_view kSignInAgain = "Please sign in to Tirnel again.";
inline constexpr std::string_view kSomethingWentWrong = "Something went wrong. Try again.";
inline constexpr std::string_view kUnexpectedResponse = "unexpected response";
inline constexpr std::string_view kInvalidRequest = "Invalid request";
inline constexpr std::string_view kInvalidWorkspaceRequest = "Invalid workspace request";
inline constexpr std::string_view kInvalidWorkspaceAction = "Invalid workspace action";
// An API base that would carry the session token in the clear.
inline constexpr std::string_view kInsecureApiBase =
    "Tirnel's cloud address must begin with https:// (plain http only to this PC).";

}  // namespace tirnel::cloud
