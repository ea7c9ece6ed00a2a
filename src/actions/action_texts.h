#pragma once
// The small texts every voice action shares: the display form of a spoken name and the
// spoken requests to press a submit button. Links are percent-encoded with text::url_encode.

#include <optional>
#include <string>
#include <string_view>

namespace tirnel::actions {

// Trimmed, with the first character in its full upper-case form: "spotify library" gives
// "Spotify library", "ßtraße" gives "SStraße".
std::string capitalize_first(std::string_view text);

// The button that a spoken "send it", "post this", "reply" and the like asks to press.
std::optional<std::string> match_submit(std::string_view said);

}  // namespace tirnel::actions
