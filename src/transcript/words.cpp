#include "transcript/words.h"

#include "text/characters.h"

namespace tirnel::transcript {

std::string keep_letters(std::string_view word) {
  std::string letters;
  for (char c : word) {
    if (text::is_ascii_letter(static_cast<unsigned char>(c))) letters += c;
  }
  return letters;
}

char32_t normalize_words(char32_t c) {
  return text::is_alphanumeric(c) || c == U'\'' ? text::ascii_lower(c) : U' ';
}

}  // namespace tirnel::transcript
