#pragma once
// How well a spoken name matches the name of an app, a window or a control: 100 for the
// same name, down to 30 for a spoken name that begins with the whole app name, 0 for none.

#include <cstdint>
#include <string_view>

namespace tirnel::names {

std::uint32_t match_app_name(std::string_view name, std::string_view spoken);

}  // namespace tirnel::names
