#include "pipeline/private_mode.h"

#include <string>

#include "text/characters.h"
#include "text/text.h"

namespace tirnel::pipeline {

bool is_private_app(const settings::Settings& settings, std::string_view app) {
  if (settings.private_mode == "always") return true;
  if (settings.private_mode != "apps") return false;
  const std::string name = text::to_lower(app);
  for (const std::string& entry : settings.private_apps) {
    const std::string_view trimmed = text::trim(entry);
    if (trimmed.empty()) continue;
    if (name.find(text::to_lower(trimmed)) != std::string::npos) return true;
  }
  return false;
}

}  // namespace tirnel::pipeline
