#pragma once
// Percent-encoding of outside text placed into a URL.

#include <string>
#include <string_view>

namespace tirnel::text {

// Percent-encodes every byte of `text` but ASCII letters, digits and "-._~",
// for the user's words inside a link.
std::string url_encode(std::string_view text);

// `text` as one path segment: encoded as url_encode does, and a segment of dots alone
// ("." or "..") with its dots encoded too, so that no outside text can climb the path.
std::string encode_path_segment(std::string_view text);

}  // namespace tirnel::text
