#pragma once
// Unicode helpers on UTF-8 text shared by every module.

#include <string>
#include <string_view>

namespace tirnel::text {

// `text` without white space (Unicode's White_Space property) at either end.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// `text` with the ASCII letters A to Z lower-cased; other characters stay.
std::string ascii_lower(std::string_view text);

}  // namespace tirnel::text
