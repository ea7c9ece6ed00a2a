#include "cloud/answer_members.h"

namespace tirnel::cloud {

const json::Value* member(const json::Value& answer, std::string_view key) {
  if (!answer.is_object()) return nullptr;
  auto found = answer.find(key);
  return found == answer.end() ? nullptr : &*found;
}

std::optional<std::string> string_member(const json::Value& answer, std::string_view key) {
  const json::Value* value = member(answer, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<double> number_member(const json::Value& answer, std::string_view key) {
  const json::Value* value = member(answer, key);
  if (value == nullptr || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

}  // namespace tirnel::cloud
