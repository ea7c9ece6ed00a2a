#pragma once
// How well a listed name (an app, a window, a control) answers the words the user spoke.

#include <cstdint>
#include <string>
#include <string_view>

namespace tirnel::actions {

// Lower-cased, every character that is not a letter or number made a blank, and the words
// joined with single blanks: "Microsoft Word (Preview)!" is "microsoft word preview".
std::string normalize_text(std::string_view text);

// 0 (no match) to 100 (the same words), comparing both texts normalised.
std::uint32_t match_app_name(std::string_view name, std::string_view spoken);

}  // namespace tirnel::actions
