#include "task/form_fields.h"

#include <algorithm>
#include <cstddef>

#include "text/text.h"
#include "text/utf8.h"

namespace tirnel::task {
namespace {

using platform::AccessibleElement;
using platform::Condition;
namespace type = platform::control_type;

constexpr std::size_t kMaxLevels = 12;
constexpr std::size_t kMaxFields = 60;
constexpr std::size_t kLabelCharacters = 120;
constexpr int kMultilineHeight = 49;

std::string failure_text(const platform::AccessibilityError& error) {
  return error.message.empty() ? std::string("Couldn't read the form.") : error.message;
}

std::string label_text(std::string_view text) {
  return std::string(text::first_characters(text::trim(text), kLabelCharacters));
}

std::string label_of(AccessibleElement& element) {
  const std::string name = element.name().value_or("");
  if (!text::trim(name).empty()) return label_text(name);
  if (auto label = element.labeled_by()) {
    const std::string labelled = label->name().value_or("");
    if (!labelled.empty()) return label_text(labelled);
  }
  return label_text(element.help_text().value_or(""));
}

// Not a password, enabled and on screen; an element that cannot say is not used.
bool usable(AccessibleElement& element) {
  return element.is_password() == false && element.is_enabled() == true && element.is_offscreen() == false;
}

}  // namespace

std::optional<FoundField> focused_form_fields(std::unique_ptr<AccessibleElement> element) {
  if (!usable(*element)) return std::nullopt;
  const bool has_value = element->has_pattern(platform::Pattern::value) == true;
  if (has_value && element->is_read_only() == true) return std::nullopt;
  bool filled = false;
  if (has_value) filled = !text::trim(element->value().value_or("")).empty();
  const auto rect = element->bounding_rect();
  if (!rect) return std::nullopt;
  const auto control = element->control_type();
  if (!control) return std::nullopt;
  std::string kind = "text";
  if (*control == type::combo_box) {
    kind = "choice";
  } else if (rect->bottom - rect->top >= kMultilineHeight) {
    kind = "multiline";
  }
  std::string label = label_of(*element);
  return FoundField{std::move(element), std::move(label), std::move(kind), filled, rect->top, rect->left};
}

runtime::Result<std::vector<FoundField>> read_form_fields(platform::Accessibility& accessibility) {
  std::unique_ptr<AccessibleElement> current = accessibility.focused_element();
  if (!current) return runtime::fail("Couldn't tell which field has the focus.");
  if (current->process_id() == platform::this_process_id()) return runtime::fail(kFocusInTirnel);

  const Condition fields = Condition::any_of({Condition::of_type(type::edit), Condition::of_type(type::combo_box)});
  platform::ElementList candidates;
  for (std::size_t level = 0; level < kMaxLevels; ++level) {
    std::unique_ptr<AccessibleElement> parent = current->parent();
    if (!parent) break;
    // One more than the limit tells a container that is too large without listing it all.
    auto found = parent->find_all(fields, kMaxFields + 1);
    if (!found) return runtime::fail(failure_text(found.error()));
    if (found->size() > kMaxFields) break;
    if (found->size() >= candidates.size()) candidates = std::move(*found);
    const auto control = parent->control_type();
    if (!control) return runtime::fail("Couldn't read the form.");
    if (*control == type::document || *control == type::window) break;
    current = std::move(parent);
  }

  std::vector<FoundField> mapped;
  for (auto& candidate : candidates) {
    if (auto field = focused_form_fields(std::move(candidate))) mapped.push_back(std::move(*field));
  }
  std::stable_sort(mapped.begin(), mapped.end(), [](const FoundField& a, const FoundField& b) {
    return a.top != b.top ? a.top < b.top : a.left < b.left;
  });
  return mapped;
}

std::vector<FormField> form_field_list(const std::vector<FoundField>& found) {
  std::vector<FormField> list;
  for (std::size_t i = 0; i < found.size(); ++i) list.push_back({i, found[i].label, found[i].kind, found[i].filled});
  return list;
}

}  // namespace tirnel::task
