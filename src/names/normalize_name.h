#pragma once
// The character map of spoken file and folder names: letters and numbers stay as they are,
// anything else becomes a blank. Callers lower-case the text first.

namespace tirnel::names {

char32_t normalize_name(char32_t c);

}  // namespace tirnel::names
