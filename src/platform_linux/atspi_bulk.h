#pragma once
// Reads over the accessibility bus in bulk, so that a walk of a window pays a few waits for
// the other program instead of several per element: the program's whole cache of objects in
// one call, and the screen extents of many objects asked all at once.

#include <dbus/dbus.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/window_manager.h"

namespace tirnel::platform_linux {

struct CachedObject {
  std::uint32_t role = 0;  // an AtspiRole
  std::string name;
  std::string description;
  std::uint64_t states = 0;  // bit n: AtspiStateType n
  std::set<std::string> interfaces;  // short names: "Action", "Text", ...
};

// Every object the program at `bus_name` keeps in its cache, by object path; empty when it
// keeps none or answers in a form this does not know.
std::unordered_map<std::string, CachedObject> read_object_cache(DBusConnection* bus, const char* bus_name);

// The screen extents of each object, in the order of `paths`; none where the object did
// not answer.
std::vector<std::optional<platform::Rect>> read_screen_extents(DBusConnection* bus, const char* bus_name,
                                                     const std::vector<std::string>& paths);

}  // namespace tirnel::platform_linux
