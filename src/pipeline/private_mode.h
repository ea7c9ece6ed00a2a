#pragma once
// Whether a recording for an application stays on the PC (private mode).

#include <string_view>

#include "settings/settings.h"

namespace tirnel::pipeline {

// "always": every application; "apps": those whose lower-cased name contains a listed
// entry; any other value, "off" included: none.
bool is_private_app(const settings::Settings& settings, std::string_view app);

}  // namespace tirnel::pipeline
