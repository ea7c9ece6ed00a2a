#include "json/release.h"

namespace tirnel::json {

void release(Value& value) noexcept {
  if (value.is_array()) {
    auto& elements = value.get_ref<Value::array_t&>();
    for (Value& element : elements) release(element);
    elements.clear();
  } else if (value.is_object()) {
    auto& members = value.get_ref<Value::object_t&>();
    for (auto& member : members) release(member.second);
    members.clear();
  }
}

}  // namespace tirnel::json
