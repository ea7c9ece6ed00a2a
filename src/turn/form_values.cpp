#include "turn/form_values.h"

#include <charconv>
#include <optional>
#include <string_view>

namespace tirnel::turn {
namespace {

std::optional<std::uint64_t> field_id(std::string_view key) {
  if (key.starts_with('+')) key.remove_prefix(1);
  // Digits only: from_chars takes no sign, blank or other character for an unsigned number.
  std::uint64_t id = 0;
  const auto [end, problem] = std::from_chars(key.data(), key.data() + key.size(), id);
  if (problem != std::errc() || end != key.data() + key.size()) return std::nullopt;
  return id;
}

}  // namespace

task::FormValues form_values(const json::Value& answer) {
  task::FormValues values;
  if (!answer.is_object()) return values;
  const auto found = answer.find("values");
  if (found == answer.end() || !found->is_object()) return values;
  for (const auto& [key, value] : found->items()) {
    const auto id = field_id(key);
    if (id && value.is_string()) values[*id] = value.get<std::string>();
  }
  return values;
}

}  // namespace tirnel::turn
