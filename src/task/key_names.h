#pragma once
// The key combinations of "keys" steps: names such as "ctrl+shift+t" as Windows virtual-key
// codes, in the order written.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tirnel::task {

// The code of one lower-cased, trimmed piece; none for a name the table lacks.
std::optional<std::uint16_t> parse_key_combo(std::string_view piece);
// The codes of every piece; none as soon as one piece has no code.
std::optional<std::vector<std::uint16_t>> key_codes(const std::vector<std::string_view>& pieces);
// Lower-cases `text`, splits it at every "+" and trims each piece; none means "Unknown keys.".
std::optional<std::vector<std::uint16_t>> key_combo(std::string_view text);

}  // namespace tirnel::task
