#pragma once
// Filling the fields of a form one after another, each by focusing it and pasting or typing
// its text, and making sure before every keystroke that the user has not moved the focus.
// Blocking; the clipboard the user had is back at the end, whether the fill succeeds or not.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/accessibility.h"
#include "runtime/error.h"
#include "task/form_fields.h"

namespace tirnel::task {

inline constexpr const char* kFocusChanged = "The focused field changed. Keep the form in front and try again.";

// Field id → the text to put there.
using FormValues = std::map<std::uint64_t, std::string>;

// Fills the fields that have a text, in reading order, and counts them; a field that refuses
// the focus is skipped. Fields filled before a failure stay filled.
runtime::Result<std::size_t> fill_form_fields(platform::Accessibility& accessibility, std::vector<FoundField>& fields,
                                              const FormValues& values);

// Selects the field's text and pastes `text` over it.
runtime::Status fill_field_by_keys(std::string_view text, platform::Accessibility& accessibility, FoundField& field);
// Types `text` into the field, for a choice that does not take its value directly.
runtime::Status fill_field_by_typing(std::string_view text, platform::Accessibility& accessibility, FoundField& field);

}  // namespace tirnel::task
