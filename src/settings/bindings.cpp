#include "settings/bindings.h"

#include "json/json.h"
#include "settings/json_forms.h"

namespace tirnel::settings {

const json::Record<Bindings>& json_record(const Bindings*) {
  static const json::Record<Bindings> record = [] {
    std::vector<json::Field<Bindings>> fields;
    for (const BindingField& binding : binding_fields) {
      fields.push_back(json::field(std::string(binding.name), binding.chord));
    }
    // Chords that are not given keep the default ones.
    return json::Record<Bindings>("Bindings", std::move(fields), [] { return Bindings{}; });
  }();
  return record;
}

runtime::Result<Bindings> deserialize_bindings(const nlohmann::json& value) {
  return json::from_value<Bindings>(value);
}

nlohmann::json serialize_bindings(const Bindings& bindings) { return json::to_value(bindings); }

std::string serialize_bindings_compact(const Bindings& bindings) { return json::to_text(bindings); }

}  // namespace tirnel::settings
