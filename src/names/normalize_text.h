#pragma once
// The one form in which spoken names are compared with apps, windows, files and controls:
// lower case, letters and numbers only, single blanks between the words.

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace tirnel::names {

// "Microsoft Word (Preview)!" gives "microsoft word preview", "Wi-Fi" gives "wi fi".
std::string normalize_text(std::string_view text);

// The pieces of `text` between single blanks (two blanks in a row give an empty piece, an
// empty text one empty piece) that are none of `left_out`, in order.
std::vector<std::string> words_except(std::string_view text, const std::array<std::string_view, 3>& left_out);

}  // namespace tirnel::names
