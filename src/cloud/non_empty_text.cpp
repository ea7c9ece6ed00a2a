#include "cloud/non_empty_text.h"

#include "text/text.h"

namespace tirnel::cloud {

std::optional<std::string> non_empty_text(std::optional<std::string> text) {
  if (!text || text::trim(*text).empty()) return std::nullopt;
  return text;
}

}  // namespace tirnel::cloud
