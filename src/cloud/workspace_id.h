#pragma once
// The selected workspace as stored in the credential "workspace".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tirnel::cloud {

// An optional single "+" and then only the digits 0 to 9, at most 2^64 - 1; anything else,
// and no entry at all, is 0 (the personal account).
std::uint64_t parse_workspace_id(const std::optional<std::string>& stored);

}  // namespace tirnel::cloud
