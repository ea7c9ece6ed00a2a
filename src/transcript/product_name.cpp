#include "transcript/product_name.h"

#include <algorithm>
#include <string>

#include "text/characters.h"

namespace tirnel::transcript {

bool mentions_product_name(std::string_view text) {
  const std::string lower = text::to_lower(text);
  return std::ranges::any_of(product_name_forms,
                             [&](std::string_view form) { return lower.find(form) != std::string::npos; });
}

}  // namespace tirnel::transcript
