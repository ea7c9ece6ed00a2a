#pragma once
// Reading members of a cloud answer: a member of the wrong JSON type counts as missing.

#include <optional>
#include <string>
#include <string_view>

#include "json/node.h"

namespace tirnel::cloud {

// The member `key` of an object answer; null for any other answer or a missing member.
const json::Value* member(const json::Value& answer, std::string_view key);

std::optional<std::string> string_member(const json::Value& answer, std::string_view key);
std::optional<double> number_member(const json::Value& answer, std::string_view key);

}  // namespace tirnel::cloud
