#include "screen/workers.h"

#include <functional>
#include <optional>

#include "runtime/thread.h"
#include "screen/clicking.h"
#include "screen/foreground_root.h"
#include "screen/screen_text.h"

namespace tirnel::screen {
namespace {

constexpr std::size_t documents_examined = 50;
constexpr std::size_t read_characters = 60000;

// A thread that cannot be started answers like one that failed.
template <class T>
runtime::Result<T> run_scoped(std::function<runtime::Result<T>()> job, const char* failed) {
  std::optional<runtime::Result<T>> result;
  auto thread = runtime::spawn_thread({}, [&] {
    try {
      result.emplace(job());
    } catch (...) {
    }
  });
  if (!thread) return runtime::fail(failed);
  thread->join();
  if (!result) return runtime::fail(failed);
  return std::move(*result);
}

long long area_of(const std::optional<platform::Rect>& r) {
  if (!r) return 0;
  return static_cast<long long>(std::max(0, r->right - r->left)) * std::max(0, r->bottom - r->top);
}

}  // namespace

runtime::Result<std::string> read_text_thread() {
  auto opened = foreground_root();
  if (!opened) return runtime::fail(opened.error());
  auto found =
      opened->root->find_all(platform::Condition::of_type(platform::control_type::document), documents_examined);
  if (!found) return runtime::fail("Nothing to read here.");
  std::unique_ptr<platform::AccessibleElement> kept;
  long long kept_area = 0;
  for (auto& element : *found) {
    if (!element || element->is_offscreen() == true) continue;
    const long long area = area_of(element->bounding_rect());
    if (!kept || area > kept_area) {
      kept = std::move(element);
      kept_area = area;
    }
  }
  if (!kept) return runtime::fail("Nothing to read here.");
  if (kept->has_pattern(platform::Pattern::text) != true) return runtime::fail("This window can't be read aloud.");
  auto text = kept->document_text(read_characters);
  if (!text) return runtime::fail(error_text(text.error()));
  return single_blanks(*text);
}

runtime::Result<ScreenSnapshot> snapshot_thread() { return snapshot_foreground_window(); }
runtime::Result<void> click_element_thread(ScreenItem item) { return click_element(item); }
runtime::Result<void> focus_field_thread(ScreenItem item) { return focus_field(item); }
runtime::Result<std::string> click_by_name_thread(std::string spoken) { return click_by_name(spoken); }

runtime::Result<std::string> run_read_text() {
  return run_scoped<std::string>(read_text_thread, "Couldn't read the screen.");
}

runtime::Result<ScreenSnapshot> run_snapshot() {
  return run_scoped<ScreenSnapshot>(snapshot_thread, "Couldn't read the screen.");
}

runtime::Result<void> run_click_element(const ScreenItem& item) {
  return run_scoped<void>([item] { return click_element_thread(item); }, "Couldn't click that.");
}

runtime::Result<void> run_focus_field(const ScreenItem& item) {
  return run_scoped<void>([item] { return focus_field_thread(item); }, "Couldn't get into that field.");
}

runtime::Result<std::string> run_click_by_name(const std::string& spoken) {
  return run_scoped<std::string>([spoken] { return click_by_name_thread(spoken); }, "Couldn't click that.");
}

}  // namespace tirnel::screen
