#pragma once
// The editable fields of the form around the focused element, read in reading order: the
// largest container above the focus that holds at most 60 fields, going no higher than the
// first document or window and no more than 12 levels up.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/accessibility.h"
#include "runtime/error.h"
#include "task/form_field.h"

namespace tirnel::task {

inline constexpr const char* kFocusInTirnel = "Click into the form you want to fill, then try again.";

// One field as the form thread keeps it, with the element it fills later.
struct FoundField {
  std::unique_ptr<platform::AccessibleElement> element;
  std::string label;
  std::string kind;  // "text", "multiline" or "choice"
  bool filled = false;
  int top = 0;
  int left = 0;
};

// Fails with kFocusInTirnel when the focus is in one of this program's own windows, or with
// the accessibility service's description when a read the climb needs fails.
runtime::Result<std::vector<FoundField>> read_form_fields(platform::Accessibility& accessibility);

// The field `element` makes, or none when it is not one to fill: a password, disabled,
// off-screen or read-only field, or one whose place or type cannot be read.
std::optional<FoundField> focused_form_fields(std::unique_ptr<platform::AccessibleElement> element);

// The list sent to the cloud service: each field's id is its position.
std::vector<FormField> form_field_list(const std::vector<FoundField>& found);

}  // namespace tirnel::task
