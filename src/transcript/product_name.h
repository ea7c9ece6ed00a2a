#pragma once
// The program's name as the recogniser writes it, mis-hearings included.

#include <array>
#include <string_view>

namespace tirnel::transcript {

// Lower-case, the name itself first; the order decides between forms found at one place.
inline constexpr std::array<std::string_view, 9> product_name_forms = {
    "tirnel", "tyrnel", "tirnal", "tyrnal", "tyrnall", "tirnell", "tyr nel", "tir nel", "tyr-nel"};

// Whether any form occurs anywhere in the Unicode lower-cased text, word boundaries or not.
bool mentions_product_name(std::string_view text);

}  // namespace tirnel::transcript
