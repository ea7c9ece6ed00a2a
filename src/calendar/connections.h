#pragma once
// The calendar connections: one JSON record per provider in the credential store, read as a
// loose JSON value (a missing or mistyped member counts as absent), the status the settings
// show, and the process-wide cache of short-lived access tokens on the monotonic clock.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/node.h"
#include "runtime/error.h"

namespace tirnel::calendar {

// True for "google", "microsoft" and "icloud", compared byte for byte.
bool is_calendar_provider(std::string_view provider);

// The stored record; none when nothing is stored, the store can't be read or the text is not
// JSON (which then stays in the store untouched).
std::optional<json::Value> load_connection(std::string_view provider);

// Writes the whole record as compact JSON, replacing what was there.
runtime::Status save_connection(std::string_view provider, const json::Value& record);

// {available, connected, write, email} of one provider.
json::Value provider_status(std::string_view provider, bool available);

// The answer of calendar_status: the status of each provider, whose availability is whether
// its sign-in is built in.
json::Value calendar_status();

// Forgets the provider's cached token and deletes its record. "Unknown calendar." for a
// provider that is none of the three.
runtime::Status disconnect(std::string_view provider);

// Keeps `token` until 60 seconds before the `lifetime` its token answer gave ends (at once
// when the lifetime is shorter), replacing an older one.
void cache_access_token(std::string_view provider, std::string token, std::uint64_t lifetime);

// The cached token while the monotonic clock is strictly before its expiry.
std::optional<std::string> cached_access_token(std::string_view provider);

// The lifetime a token answer states in `expires_in`: a non-negative integer, else 3000.
std::uint64_t token_lifetime(const json::Value& answer);

}  // namespace tirnel::calendar
