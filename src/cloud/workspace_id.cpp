#include "cloud/workspace_id.h"

#include <charconv>
#include <string>

namespace tirnel::cloud {

std::uint64_t parse_workspace_id(const std::optional<std::string>& stored) {
  if (!stored) return 0;
  std::string_view text = *stored;
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return 0;
  std::uint64_t id = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return id;
}

}  // namespace tirnel::cloud
