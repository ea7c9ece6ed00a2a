#pragma once
// A text that counts only when it holds more than white space.

#include <optional>
#include <string>

namespace tirnel::cloud {

// The text unchanged (untrimmed) when something but white space is left after trimming;
// none otherwise.
std::optional<std::string> non_empty_text(std::optional<std::string> text);

}  // namespace tirnel::cloud
