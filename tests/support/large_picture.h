#pragma once
// What a copied screenshot is to the clipboard: many megabytes, with bytes of every value.

#include <cstddef>
#include <string>

namespace tirnel::testing {

inline std::string large_picture() {
  std::string bytes(6 * 1024 * 1024, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 4096);
  return bytes;
}

}  // namespace tirnel::testing
