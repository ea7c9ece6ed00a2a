#pragma once
// The "styleRules" list of the state snapshot: each rule's key, by which the user removes
// it, and the sentence that names it.

#include <vector>

#include "json/node.h"
#include "settings/rule.h"

namespace tirnel::style {

json::Value describe_style_rules(const std::vector<settings::Rule>& rules);

}  // namespace tirnel::style
