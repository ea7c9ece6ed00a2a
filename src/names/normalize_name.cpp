#include "names/normalize_name.h"

#include "text/characters.h"

namespace tirnel::names {

char32_t normalize_name(char32_t c) { return text::is_alphanumeric(c) ? c : U' '; }

}  // namespace tirnel::names
