#include "task/form_fill.h"

#include <chrono>

#include "paste/clipboard_paste.h"
#include "paste/keys.h"
#include "runtime/clock.h"
#include "task/step_runner.h"

namespace tirnel::task {
namespace {

using namespace std::chrono_literals;
using runtime::Status;

// Whether the keyboard focus is still in the field, and the quit has not begun: once it has,
// the fill presses no more keys.
Status focus_check(platform::Accessibility& accessibility, FoundField& field) {
  if (paste::lending_stopped()) return runtime::fail(paste::quitting_sentence);
  auto focused = accessibility.focused_element();
  if (!focused || !focused->same_as(*field.element)) return runtime::fail(kFocusChanged);
  return {};
}

Status fill_one(std::string_view text, platform::Accessibility& accessibility, FoundField& field) {
  if (field.kind != "choice") return fill_field_by_keys(text, accessibility, field);
  if (field.element->has_pattern(platform::Pattern::value) == true && field.element->set_value(text)) return {};
  return fill_field_by_typing(text, accessibility, field);
}

}  // namespace

Status fill_field_by_keys(std::string_view text, platform::Accessibility& accessibility, FoundField& field) {
  return paste_replacing(text, [&] { return focus_check(accessibility, field); }, ClipboardText::lent);
}

Status fill_field_by_typing(std::string_view text, platform::Accessibility& accessibility, FoundField& field) {
  if (Status here = focus_check(accessibility, field); !here) return here;
  paste::wait_for_modifiers(paste::lending_stopped);
  if (Status here = focus_check(accessibility, field); !here) return here;
  return paste::type_text(text);
}

runtime::Result<std::size_t> fill_form_fields(platform::Accessibility& accessibility, std::vector<FoundField>& fields,
                                              const FormValues& values) {
  std::size_t filled = 0;
  for (std::size_t position = 0; position < fields.size(); ++position) {
    const auto value = values.find(position);
    if (value == values.end()) continue;
    FoundField& field = fields[position];
    if (paste::lending_stopped()) {
      paste::give_back_clipboard();
      return runtime::fail(paste::quitting_sentence);
    }
    if (!field.element->set_focus()) continue;
    runtime::clock().sleep_for(90ms);
    Status done = focus_check(accessibility, field);
    if (done) done = fill_one(value->second, accessibility, field);
    if (!done) {
      paste::give_back_clipboard();
      return runtime::fail(done.take_error());
    }
    runtime::clock().sleep_for(60ms);
    ++filled;
  }
  paste::give_back_clipboard();
  return filled;
}

}  // namespace tirnel::task
