#include "screen/clicking.h"

#include <array>
#include <chrono>

#include <fmt/format.h>

#include "names/match_app_name.h"
#include "platform/key_injection.h"
#include "platform/window_manager.h"
#include "runtime/clock.h"
#include "screen/element_walk.h"
#include "screen/foreground_root.h"
#include "screen/screen_text.h"
#include "text/text.h"

namespace tirnel::screen {
namespace {

namespace type = platform::control_type;
using platform::AccessibleElement;
using platform::Condition;
using platform::MouseInput;
using platform::Pattern;

constexpr auto cursor_settle = std::chrono::milliseconds(30);
constexpr auto second_search_after = std::chrono::milliseconds(400);
constexpr std::size_t max_named_results = 4000;

bool usable(const std::optional<platform::Rect>& r) { return r && r->right > r->left && r->bottom > r->top; }

void click_centre(const platform::Rect& r) { click_at((r.left + r.right) / 2, (r.top + r.bottom) / 2); }

runtime::Result<ScreenElement> find_again(const ScreenItem& item) {
  auto opened = foreground_root();
  if (!opened) return runtime::fail(opened.error());
  for (auto& element : collect_elements(*opened->root, opened->condition, opened->window_rect)) {
    if (element.control_type == item.control_type && element.key_name == item.key_name && element.nth == item.nth)
      return std::move(element);
  }
  return runtime::fail("That's not on screen anymore.");
}

Condition clickable_condition() {
  constexpr std::array types{type::button,    type::hyperlink, type::menu_item,    type::tab_item,    type::list_item,
                             type::tree_item, type::check_box, type::split_button, type::radio_button};
  std::vector<Condition> parts;
  for (auto t : types) parts.push_back(Condition::of_type(t));
  return Condition::any_of(std::move(parts));
}

struct Candidate {
  std::unique_ptr<AccessibleElement> element;
  std::string name;
  std::uint32_t score = 0;
};

// The enabled, on-screen control whose name scores best; of equal scores the shorter name,
// then the earlier control.
runtime::Result<std::optional<Candidate>> best_named(AccessibleElement& root, std::string_view spoken) {
  auto found = root.find_all(clickable_condition(), max_named_results);
  if (!found) return runtime::fail(error_text(found.error()));
  std::optional<Candidate> best;
  for (auto& element : *found) {
    if (!element) continue;
    std::string name(text::trim(clean_text(element->name().value_or(""))));
    if (name.empty() || element->is_offscreen() == true || element->is_enabled() != true) continue;
    const std::uint32_t score = names::match_app_name(name, spoken);
    if (score == 0) continue;
    if (!best || score > best->score || (score == best->score && name.size() < best->name.size()))
      best = Candidate{std::move(element), std::move(name), score};
  }
  return best;
}

}  // namespace

void click_at(int x, int y) {
  auto& injection = platform::key_injection();
  const auto before = platform::window_manager().cursor_position();
  const MouseInput move{MouseInput::Kind::move_to, x, y};
  injection.send_mouse({&move, 1});
  runtime::clock().sleep_for(cursor_settle);
  const std::array click{MouseInput{MouseInput::Kind::left_down}, MouseInput{MouseInput::Kind::left_up}};
  injection.send_mouse(click);
  runtime::clock().sleep_for(cursor_settle);
  // Where the cursor stood cannot be read: it stays on the clicked point.
  if (!before) return;
  const MouseInput back{MouseInput::Kind::move_to, before->x, before->y};
  injection.send_mouse({&back, 1});
}

runtime::Result<void> click_element(const ScreenItem& item) {
  auto found = find_again(item);
  if (!found) return runtime::fail(found.error());
  AccessibleElement& element = *found->element;
  if (element.invoke()) return {};
  if (element.has_pattern(Pattern::selection_item) == true) {
    // A browser's own tabs ignore Select; a real click switches them.
    const auto rect = element.bounding_rect();
    if (element.framework() == "Chrome" && usable(rect)) {
      click_centre(*rect);
      return {};
    }
    if (element.select()) return {};
  }
  if (element.toggle() || element.expand() || element.do_default_action()) return {};
  const auto control_type = element.control_type();
  if (control_type == type::edit || control_type == type::document) {
    if (element.set_focus()) return {};
    return runtime::fail("That can't be clicked.");
  }
  const auto rect = element.bounding_rect();
  if (!usable(rect)) return runtime::fail("That can't be clicked.");
  click_centre(*rect);
  return {};
}

runtime::Result<void> focus_field(const ScreenItem& item) {
  auto found = find_again(item);
  if (!found) return runtime::fail(found.error());
  if (!found->element->set_focus()) return runtime::fail("Couldn't get into that field.");
  return {};
}

runtime::Result<void> invoke_element(AccessibleElement& element) {
  if (element.invoke() || element.toggle() || element.select() || element.do_default_action()) return {};
  return runtime::fail("That can't be clicked.");
}

runtime::Result<std::string> click_by_name(std::string_view spoken) {
  auto& accessibility = platform::accessibility();
  if (!accessibility.available()) return runtime::fail("Couldn't read the screen.");
  const auto window = platform::window_manager().foreground_window();
  auto root = window ? accessibility.window_element(*window) : nullptr;
  if (!root || root->process_id() == platform::this_process_id())
    return runtime::fail("Click into the app first, then try again.");
  for (int search = 0; search < 2; ++search) {
    if (search > 0) runtime::clock().sleep_for(second_search_after);
    auto best = best_named(*root, spoken);
    if (!best) return runtime::fail(best.error());
    if (!*best) continue;
    auto& chosen = **best;
    if (!invoke_element(*chosen.element)) return runtime::fail("That can't be clicked.");
    return chosen.name.substr(0, chosen.name.find(" ("));
  }
  return runtime::fail(fmt::format("Couldn't find \"{}\" on screen.", spoken));
}

}  // namespace tirnel::screen
