#pragma once
// The numbered description of the window in front that a screen task sends to the cloud
// service: the application, the title and at most 200 items, an open dialog's first, then
// the focused control, then the rest in document order.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/node.h"
#include "platform/window_manager.h"
#include "runtime/error.h"
#include "screen/element_walk.h"

namespace tirnel::screen {

// A ScreenElement without its live element. key_name, control_type, nth and rect stay in
// the program: they find the control again and order the items.
struct ScreenItem {
  std::string name;
  std::string at;
  std::string key_name;
  std::uint32_t control_type = 0;
  std::uint64_t nth = 0;
  std::optional<std::string> value;
  std::string role;
  std::uint64_t i = 0;
  platform::Rect rect;
  bool focused = false;
};

struct ScreenSnapshot {
  std::string app;
  std::string title;
  std::vector<ScreenItem> items;
};

runtime::Result<ScreenSnapshot> snapshot_foreground_window();

// Dialog, focus and document order, then the per-role limits and the numbering from 1.
// `dialogs` are the rectangles of the dialogs, inner windows and menus found open.
std::vector<ScreenItem> select_items(std::vector<ScreenItem> items, const std::vector<platform::Rect>& dialogs);

// "app", "title", "items"; each item "i", "role", "name" and, only when they say something,
// "value", "focused" and "at".
json::OrderedValue snapshot_json(const ScreenSnapshot& snapshot);

}  // namespace tirnel::screen
