#pragma once
// Whether a new dictation needs a blank to join the text already written.

#include <string_view>

namespace tirnel::transcript {

// `prev` is the last character written before; `next` the text about to be written.
bool needs_space(char32_t prev, std::string_view next);

}  // namespace tirnel::transcript
