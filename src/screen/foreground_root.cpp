#include "screen/foreground_root.h"

#include <array>

#include "platform/window_manager.h"

namespace tirnel::screen {

using platform::Condition;
namespace type = platform::control_type;

Condition element_condition() {
  // In the order of the role table, so that the search is built the same way each time.
  constexpr std::array listed{type::text,      type::header,       type::button,    type::hyperlink,
                              type::menu_item, type::tab_item,     type::list_item, type::tree_item,
                              type::check_box, type::split_button, type::radio_button, type::edit,
                              type::combo_box, type::document,     type::data_item, type::menu};
  std::vector<Condition> parts;
  for (auto t : listed) parts.push_back(Condition::of_type(t));
  parts.push_back(Condition::offering(platform::Pattern::invoke));
  parts.push_back(Condition::all_of(
      {Condition::of_type(type::group), Condition::offering(platform::Pattern::text), Condition::focusable()}));
  return Condition::any_of(std::move(parts));
}

runtime::Result<ForegroundRoot> foreground_root() {
  auto& accessibility = platform::accessibility();
  if (!accessibility.available()) return runtime::fail("Couldn't read the screen.");
  const auto window = platform::window_manager().foreground_window();
  if (!window) return runtime::fail("Nothing is in front.");
  auto root = accessibility.window_element(*window);
  if (!root) return runtime::fail("Nothing is in front.");
  if (root->process_id() == platform::this_process_id()) return runtime::fail("Tirnel itself is in front.");
  ForegroundRoot opened;
  opened.window = *window;
  opened.root = std::move(root);
  opened.condition = element_condition();
  opened.window_rect = platform::window_manager().window_rect(*window).value_or(platform::Rect{});
  return opened;
}

}  // namespace tirnel::screen
