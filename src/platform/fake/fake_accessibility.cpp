#include "platform/fake/fake_accessibility.h"

#include <algorithm>

#include "text/utf8.h"

namespace tirnel::platform {
namespace {

class Snapshot final : public AccessibleElement {
 public:
  explicit Snapshot(FakeAccessibility::Element element) : element_(std::move(element)) {}
  std::optional<std::uint32_t> process_id() override { return element_.process_id; }
  std::optional<Rect> bounding_rect() override { return element_.bounds; }
  bool has_text() override { return element_.text.has_value(); }
  std::optional<std::size_t> selection_start() override { return element_.selection_start; }
  std::optional<std::string> text_range(std::size_t start, std::size_t end) override {
    if (!element_.text || element_.text_unreadable) return std::nullopt;
    const auto before = text::first_characters(*element_.text, start);
    const auto through = text::first_characters(*element_.text, std::max(start, end));
    return std::string(through.substr(before.size()));
  }

 private:
  FakeAccessibility::Element element_;
};

}  // namespace

std::unique_ptr<AccessibleElement> FakeAccessibility::focused_element() {
  std::lock_guard lock(mutex_);
  if (!focused_) return nullptr;
  return std::make_unique<Snapshot>(*focused_);
}

void FakeAccessibility::set_focused(std::optional<Element> element) {
  std::lock_guard lock(mutex_);
  focused_ = std::move(element);
}

}  // namespace tirnel::platform
