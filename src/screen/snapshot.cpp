#include "screen/snapshot.h"

#include <algorithm>
#include <chrono>
#include <set>

#include "paste/foreground.h"
#include "platform/window_manager.h"
#include "runtime/clock.h"
#include "screen/foreground_root.h"
#include "screen/screen_text.h"
#include "text/characters.h"

namespace tirnel::screen {
namespace {

using platform::Condition;
using platform::Rect;

constexpr std::size_t max_items = 200;
constexpr std::size_t max_list_like = 40;
constexpr std::size_t max_text_like = 50;
constexpr std::size_t dialog_candidates = 20;
constexpr std::size_t title_units = 299;
constexpr auto second_walk_after = std::chrono::milliseconds(400);

long long area(const Rect& r) {
  return static_cast<long long>(std::max(0, r.right - r.left)) * std::max(0, r.bottom - r.top);
}

bool within(const Rect& inner, const Rect& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

// As a window reports it into a buffer of 300 UTF-16 units; a pair of surrogates cut in two
// leaves a replacement character.
std::string window_title(platform::WindowId window) {
  const std::string title = platform::window_manager().window_title(window);
  std::string out;
  std::size_t units = 0;
  for (std::size_t at = 0; at < title.size();) {
    const auto c = text::character_at(title, at);
    const std::size_t needed = c.value > 0xFFFF ? 2 : 1;
    if (units + needed > title_units) {
      if (units < title_units) out += "\xEF\xBF\xBD";
      break;
    }
    out.append(title, at, c.length);
    units += needed;
    at += c.length;
  }
  return out;
}

std::vector<Rect> dialog_regions(platform::AccessibleElement& root, const Rect& window) {
  const Condition dialogs = Condition::any_of({Condition::of_aria_role("dialog"), Condition::of_aria_role("alertdialog"),
                                               Condition::of_type(platform::control_type::window),
                                               Condition::of_type(platform::control_type::menu)});
  auto found = root.find_all(dialogs, dialog_candidates);
  if (!found) return {};
  const long long window_area = area(window);
  std::vector<Rect> regions;
  for (auto& element : *found) {
    if (!element || element->is_offscreen() == true) continue;
    const auto rect = element->bounding_rect();
    if (!rect) continue;
    const long long a = area(*rect);
    if (a > 0 && 10 * a < 9 * window_area) regions.push_back(*rect);
  }
  return regions;
}

ScreenItem item_of(ScreenElement element) {
  return {std::move(element.name), std::move(element.at), std::move(element.key_name), element.control_type,
          element.nth, std::move(element.value), std::move(element.role), element.i, element.rect, element.focused};
}

}  // namespace

std::vector<ScreenItem> select_items(std::vector<ScreenItem> items, const std::vector<Rect>& dialogs) {
  auto rank = [&](const ScreenItem& item) {
    const bool in_dialog = item.rect.left < item.rect.right &&
                           std::any_of(dialogs.begin(), dialogs.end(), [&](const Rect& d) { return within(item.rect, d); });
    return in_dialog ? 0 : item.focused ? 1 : 2;
  };
  std::stable_sort(items.begin(), items.end(),
                   [&](const ScreenItem& a, const ScreenItem& b) { return rank(a) < rank(b); });

  std::vector<ScreenItem> kept;
  std::set<std::string> names;
  std::size_t list_like = 0;
  std::size_t text_like = 0;
  for (auto& item : items) {
    const std::string& role = item.role;
    if (role != "text field" && role != "document" && role != "dropdown") {
      if (!item.name.empty() && !names.insert(item.name).second) continue;
      if ((role == "row" || role == "list item" || role == "tree item" || role == "checkbox") &&
          ++list_like > max_list_like)
        continue;
      if ((role == "text" || role == "heading") && ++text_like > max_text_like) continue;
    }
    item.i = kept.size() + 1;
    kept.push_back(std::move(item));
    if (kept.size() == max_items) break;
  }
  return kept;
}

runtime::Result<ScreenSnapshot> snapshot_foreground_window() {
  auto opened = foreground_root();
  if (!opened) return runtime::fail(opened.error());
  ScreenSnapshot snapshot;
  snapshot.title = window_title(opened->window);

  auto elements = collect_elements(*opened->root, opened->condition, opened->window_rect);
  if (elements.size() <= 2) {
    // A window that is still being drawn often shows next to nothing on the first look.
    runtime::clock().sleep_for(second_walk_after);
    elements = collect_elements(*opened->root, opened->condition, opened->window_rect);
  }
  std::vector<ScreenItem> items;
  items.reserve(elements.size());
  for (auto& element : elements) items.push_back(item_of(std::move(element)));
  elements.clear();

  snapshot.items = select_items(std::move(items), dialog_regions(*opened->root, opened->window_rect));
  snapshot.app = paste::foreground_app_name();
  return snapshot;
}

json::OrderedValue snapshot_json(const ScreenSnapshot& snapshot) {
  json::OrderedValue items = json::OrderedValue::array();
  for (const auto& item : snapshot.items) {
    json::OrderedValue entry = json::OrderedValue::object();
    entry["i"] = item.i;
    entry["role"] = item.role;
    entry["name"] = item.name;
    if (item.value) entry["value"] = *item.value;
    if (item.focused) entry["focused"] = true;
    if (!item.at.empty()) entry["at"] = item.at;
    items.push_back(std::move(entry));
  }
  json::OrderedValue out = json::OrderedValue::object();
  out["app"] = snapshot.app;
  out["title"] = snapshot.title;
  out["items"] = std::move(items);
  return out;
}

}  // namespace tirnel::screen
