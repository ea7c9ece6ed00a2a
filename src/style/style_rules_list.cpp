#include "style/style_rules_list.h"

#include "style/describe_rule.h"

namespace tirnel::style {

json::Value describe_style_rules(const std::vector<settings::Rule>& rules) {
  json::Value list = json::Value::array();
  for (const settings::Rule& rule : rules) {
    list.push_back({{"key", settings::rule_key(rule)}, {"label", style::describe_rule(rule)}});
  }
  return list;
}

}  // namespace tirnel::style
