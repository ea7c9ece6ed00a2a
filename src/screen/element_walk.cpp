#include "screen/element_walk.h"

#include <algorithm>
#include <map>
#include <utility>

#include "screen/screen_text.h"
#include "text/utf8.h"

namespace tirnel::screen {
namespace {

namespace type = platform::control_type;
using platform::Pattern;

constexpr std::size_t max_results = 5000;
constexpr std::size_t display_name_characters = 120;
constexpr std::size_t value_characters = 300;

bool is_text_role(const std::string& role) { return role == "text" || role == "heading"; }

std::string first(std::string_view text, std::size_t characters) {
  return std::string(text::first_characters(text, characters));
}

// The name of an entry field that has none of its own: its label's, else its help text (in
// browsers often the placeholder).
std::string fallback_name(platform::AccessibleElement& element) {
  if (auto label = element.labeled_by()) {
    std::string name = tidy_text(label->name().value_or(""));
    if (!name.empty()) return name;
  }
  return tidy_text(element.help_text().value_or(""));
}

std::optional<std::string> read_value(platform::AccessibleElement& element, bool rich_text_group) {
  if (element.is_password() == true) return std::nullopt;
  auto value = element.value();
  if (!value && rich_text_group) {
    auto text = element.document_text(value_characters);
    if (text) value = std::move(*text);
  }
  if (!value) return std::nullopt;
  std::string tidied = first(tidy_text(*value), value_characters);
  if (tidied.empty()) return std::nullopt;
  return tidied;
}

int third(long long offset, long long extent) {
  return static_cast<int>(std::clamp<long long>(offset * 3 / extent, 0, 2));
}

}  // namespace

std::string role_of(std::uint32_t control_type) {
  static const std::map<std::uint32_t, std::string> roles{
      {type::text, "text"},          {type::header, "heading"},      {type::button, "button"},
      {type::hyperlink, "link"},     {type::menu_item, "menu item"}, {type::tab_item, "tab"},
      {type::list_item, "list item"}, {type::tree_item, "tree item"}, {type::check_box, "checkbox"},
      {type::split_button, "button"}, {type::radio_button, "option"}, {type::edit, "text field"},
      {type::combo_box, "dropdown"}, {type::document, "document"},   {type::data_item, "row"},
      {type::menu, "menu"}};
  auto found = roles.find(control_type);
  return found == roles.end() ? "clickable" : found->second;
}

std::string position_words(const platform::Rect& rect, const platform::Rect& window) {
  if (rect.right <= rect.left || rect.bottom <= rect.top) return {};
  static const char* const across[] = {"left", "middle", "right"};
  static const char* const down[] = {"top", "middle", "bottom"};
  const long long width = std::max(1, window.right - window.left);
  const long long height = std::max(1, window.bottom - window.top);
  const long long cx = (static_cast<long long>(rect.left) + rect.right) / 2;
  const long long cy = (static_cast<long long>(rect.top) + rect.bottom) / 2;
  return std::string(across[third(cx - window.left, width)]) + ", " + down[third(cy - window.top, height)];
}

std::vector<ScreenElement> collect_elements(platform::AccessibleElement& root, const platform::Condition& condition,
                                            const platform::Rect& window_rect) {
  auto found = root.find_all(condition, max_results);
  if (!found) return {};
  std::vector<ScreenElement> elements;
  std::map<std::pair<std::uint32_t, std::string>, std::uint64_t> seen;
  for (auto& element : *found) {
    if (!element || element->is_offscreen() == true || element->is_enabled() != true) continue;
    const auto control_type = element->control_type();
    if (!control_type) continue;

    bool rich_text_group = false;
    std::string role = role_of(*control_type);
    if (*control_type == type::group) {
      rich_text_group = element->is_keyboard_focusable() == true && element->has_pattern(Pattern::text) == true;
      if (rich_text_group) role = "text field";
    }
    const bool entry = rich_text_group || *control_type == type::edit || *control_type == type::combo_box ||
                       *control_type == type::document;

    std::string name = tidy_text(element->name().value_or(""));
    if (is_text_role(role)) {
      const std::size_t length = text::count_characters(name);
      if (length < 2 || length > 80) continue;
      if (std::any_of(elements.begin(), elements.end(), [&](const ScreenElement& e) { return e.name == name; }))
        continue;
    }
    if (entry && name.empty()) name = fallback_name(*element);

    const bool focused = element->has_keyboard_focus().value_or(false);
    if (!focused && name.empty() && !entry) continue;

    ScreenElement record;
    if (entry) record.value = read_value(*element, rich_text_group);
    record.nth = seen[{*control_type, name}]++;
    const auto rect = element->bounding_rect();
    record.rect = rect.value_or(platform::Rect{});
    record.at = position_words(record.rect, window_rect);
    record.name = first(name, display_name_characters);
    record.key_name = std::move(name);
    record.control_type = *control_type;
    record.role = std::move(role);
    record.focused = focused;
    record.element = std::move(element);
    elements.push_back(std::move(record));
  }
  return elements;
}

}  // namespace tirnel::screen
