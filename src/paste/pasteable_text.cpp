#include "paste/pasteable_text.h"

#include "text/utf8.h"

namespace tirnel::paste {

std::string pasteable_text(std::string_view text) {
  const std::string valid = text::to_valid_utf8(text);
  std::string kept;
  kept.reserve(valid.size());
  for (std::size_t at = 0; at < valid.size(); ++at) {
    const auto byte = static_cast<unsigned char>(valid[at]);
    if (byte == '\r') {
      kept.push_back('\n');
      if (at + 1 < valid.size() && valid[at + 1] == '\n') ++at;
      continue;
    }
    if (byte == '\n' || byte == '\t') {
      kept.push_back(static_cast<char>(byte));
      continue;
    }
    if (byte < 0x20 || byte == 0x7f) continue;
    // C1 controls are U+0080 to U+009F, in UTF-8 the lead byte C2 and a second byte below A0.
    if (byte == 0xc2 && at + 1 < valid.size() && static_cast<unsigned char>(valid[at + 1]) < 0xa0) {
      ++at;
      continue;
    }
    kept.push_back(static_cast<char>(byte));
  }
  return kept;
}

}  // namespace tirnel::paste
