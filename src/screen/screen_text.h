#pragma once
// Texts read from other programs' controls, made fit to show and compare, and the sentence
// of a failure the accessibility service reported.

#include <string>
#include <string_view>

#include "platform/accessibility.h"

namespace tirnel::screen {

// Without control characters (below U+0020 and U+007F to U+009F) and without the direction
// marks, separators, embeddings and overrides from U+200E to U+202E.
std::string clean_text(std::string_view text);

// The words between runs of white space joined with single blanks.
std::string single_blanks(std::string_view text);

// The cleaned text with every run of white space one blank and none at either end; tabs and
// line breaks count as white space.
std::string tidy_text(std::string_view text);

// The service's description followed by the code in parentheses ("0x" and eight upper-case
// hexadecimal digits); the code alone when there is no description.
std::string error_text(const platform::AccessibilityError& error);

}  // namespace tirnel::screen
