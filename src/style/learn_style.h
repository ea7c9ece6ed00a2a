#pragma once
// Writing habits read from one edit the user made to a pasted dictation, and the stored
// habits that a newly learned one replaces.

#include <string_view>
#include <vector>

#include "settings/rule.h"

namespace tirnel::style {

// The rules that the change of the field from `before` to `after` shows for `category`;
// none unless the field changed and held the pasted text before the edit.
std::vector<settings::Rule> learn_style(std::string_view category, std::string_view pasted, std::string_view before,
                                        std::string_view after);

// `rules` without those that `learned` supersedes: its category's sign-off, or the rule of
// the same kind with the same `from`.
std::vector<settings::Rule> remove_rule(std::vector<settings::Rule> rules, const settings::Rule& learned);

}  // namespace tirnel::style
