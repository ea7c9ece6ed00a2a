#pragma once
// The JSON forms of the window snapshot: a value for the step request (members sorted by
// name, as every value built in memory) and pretty text for the developer's screen dump
// (members in declared order).

#include <string>

#include "json/node.h"
#include "screen/snapshot.h"

namespace tirnel::task {

json::Value serialize_window_snapshot(const screen::ScreenSnapshot& snapshot);
std::string serialize_window_snapshot_text(const screen::ScreenSnapshot& snapshot);

}  // namespace tirnel::task
