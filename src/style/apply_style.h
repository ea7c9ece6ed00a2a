#pragma once
// The user's writing habits applied to a formatted text before it is pasted.

#include <string>
#include <string_view>
#include <vector>

#include "settings/rule.h"

namespace tirnel::style {

// The rules of `category`, in stored order, each working on the result of the one before;
// `vocabulary` names words that keep their capital at the start.
std::string apply_style(std::string_view text, std::string_view category, const std::vector<settings::Rule>& rules,
                        const std::vector<std::string>& vocabulary);

// The first character in lower case (it may become more than one), the rest unchanged.
std::string lowercase_first(std::string_view text);

}  // namespace tirnel::style
