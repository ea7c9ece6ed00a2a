#pragma once
// The random texts of a sign-in (PKCE verifier, state, event ids) and base64url, the
// URL-safe alphabet of RFC 4648 without "=" padding, in both directions.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/error.h"

namespace tirnel::calendar {

inline constexpr std::string_view kSignInNotStarted = "Couldn't start sign-in.";

std::string base64url_encode(std::string_view bytes);
// None for a character outside the alphabet, padding included, or an impossible length.
std::optional<std::string> base64url_decode(std::string_view text);

// `count` bytes of the system's secure random source as base64url.
runtime::Result<std::string> random_bytes(std::size_t count);

// The S256 challenge of a PKCE verifier: its SHA-256 digest as base64url.
std::string pkce_challenge(std::string_view verifier);

}  // namespace tirnel::calendar
