#pragma once
// Text made safe to paste or type into any program, a terminal included: an escape, NUL or
// C1 control from outside text could end a bracketed paste and run what follows.

#include <string>
#include <string_view>

namespace tirnel::paste {

// `text` without control characters (C0, DEL and C1, that is U+0080 to U+009F) other than
// line feed and tab; a carriage return, or a CR LF pair, becomes one line feed, and bytes that
// are not UTF-8 become U+FFFD.
std::string pasteable_text(std::string_view text);

}  // namespace tirnel::paste
