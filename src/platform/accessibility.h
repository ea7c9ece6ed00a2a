#pragma once
// The accessibility tree of other programs' windows: elements with their owning process,
// screen bounds, role and states, the text they hold and what they can be asked to do.
// Control types and pattern ids keep UI Automation's numbers, which the rest of the program
// compares and stores. Offsets count Unicode characters. Every read answers nothing when
// the element cannot say; every action answers false when it is not offered or failed.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/service_slot.h"
#include "platform/window_manager.h"
#include "runtime/error.h"

namespace tirnel::platform {

namespace control_type {
inline constexpr std::uint32_t button = 50000;
inline constexpr std::uint32_t check_box = 50002;
inline constexpr std::uint32_t combo_box = 50003;
inline constexpr std::uint32_t edit = 50004;
inline constexpr std::uint32_t hyperlink = 50005;
inline constexpr std::uint32_t list_item = 50007;
inline constexpr std::uint32_t menu = 50009;
inline constexpr std::uint32_t menu_item = 50011;
inline constexpr std::uint32_t radio_button = 50013;
inline constexpr std::uint32_t tab_item = 50019;
inline constexpr std::uint32_t text = 50020;
inline constexpr std::uint32_t tree_item = 50024;
inline constexpr std::uint32_t group = 50026;
inline constexpr std::uint32_t data_item = 50029;
inline constexpr std::uint32_t document = 50030;
inline constexpr std::uint32_t split_button = 50031;
inline constexpr std::uint32_t window = 50032;
inline constexpr std::uint32_t header = 50034;
}  // namespace control_type

enum class Pattern : std::uint32_t {
  invoke = 10000,
  value = 10002,
  expand_collapse = 10005,
  selection_item = 10010,
  text = 10014,
  toggle = 10015,
  legacy_accessible = 10018,
};

// A failure the accessibility service reported: its own description (possibly empty) and
// its code.
struct AccessibilityError {
  std::string message;
  std::uint32_t code = 0;
};

class AccessibleElement;

// What a search matches: one test of an element, or any or all of several conditions.
struct Condition {
  enum class Kind { control_type, aria_role, has_pattern, keyboard_focusable, any_of, all_of };
  Kind kind = Kind::control_type;
  std::uint32_t control_type = 0;
  std::string aria_role;
  Pattern pattern = Pattern::invoke;
  std::vector<Condition> parts;

  static Condition of_type(std::uint32_t type);
  static Condition of_aria_role(std::string role);
  static Condition offering(Pattern pattern);
  static Condition focusable();
  static Condition any_of(std::vector<Condition> parts);
  static Condition all_of(std::vector<Condition> parts);

  // Evaluated on the element's own reads, for backends that search by walking; a read that
  // fails does not match.
  bool matches(AccessibleElement& element) const;
};

using ElementList = std::vector<std::unique_ptr<AccessibleElement>>;

class AccessibleElement {
 public:
  virtual ~AccessibleElement() = default;
  virtual std::optional<std::uint32_t> process_id() = 0;
  virtual std::optional<Rect> bounding_rect() = 0;
  // The element that holds this one; none at the top of the tree.
  virtual std::unique_ptr<AccessibleElement> parent() = 0;

  virtual std::optional<std::uint32_t> control_type() = 0;
  virtual std::optional<std::string> name() = 0;
  // The element that labels this one; none when there is none or it cannot be read.
  virtual std::unique_ptr<AccessibleElement> labeled_by() = 0;
  virtual std::optional<std::string> help_text() = 0;
  // The role a web page gave the element ("dialog", "alertdialog"); empty when none.
  virtual std::optional<std::string> aria_role() = 0;
  virtual std::optional<bool> has_keyboard_focus() = 0;
  virtual std::optional<bool> is_keyboard_focusable() = 0;
  virtual std::optional<bool> is_password() = 0;
  virtual std::optional<bool> is_enabled() = 0;
  virtual std::optional<bool> is_offscreen() = 0;
  // The toolkit that drew the element ("Chrome" for a browser's own tabs).
  virtual std::optional<std::string> framework() = 0;
  virtual std::optional<bool> has_pattern(Pattern pattern) = 0;

  // Descendants matching `condition`, in document order, at most `limit` of them.
  virtual runtime::Result<ElementList, AccessibilityError> find_all(const Condition& condition,
                                                                    std::size_t limit) = 0;

  // Each true once the program carried out the request, and also when it took the request but
  // answered too late: a caller that tries another way after a false must not click twice.
  virtual bool invoke() = 0;
  virtual bool toggle() = 0;
  virtual bool select() = 0;
  virtual bool expand() = 0;
  virtual bool do_default_action() = 0;
  virtual bool set_focus() = 0;
  // The Value pattern's value.
  virtual std::optional<std::string> value() = 0;
  // Whether the Value pattern refuses changes.
  virtual std::optional<bool> is_read_only() = 0;
  // Replaces the Value pattern's value; for a choice, picks the option of that name.
  virtual bool set_value(std::string_view text) = 0;
  // The first `max_characters` of the Text pattern's whole document.
  virtual runtime::Result<std::string, AccessibilityError> document_text(std::size_t max_characters) = 0;

  // Whether the element offers text at all.
  virtual bool has_text() = 0;
  // Where the first selection starts, or the caret when nothing is selected.
  virtual std::optional<std::size_t> selection_start() = 0;
  // The characters [start, end) of the element's text; none when they cannot be read.
  virtual std::optional<std::string> text_range(std::size_t start, std::size_t end) = 0;

  // Whether `other` stands for the same element of the same program; false when that cannot
  // be told.
  virtual bool same_as(AccessibleElement& other) = 0;
};

class Accessibility {
 public:
  virtual ~Accessibility() = default;
  // Whether the accessibility service can be reached at all.
  virtual bool available() = 0;
  // The element of a top-level window; none when it cannot be found.
  virtual std::unique_ptr<AccessibleElement> window_element(WindowId window) = 0;
  // The element that has the keyboard focus; none when it cannot be found in time.
  virtual std::unique_ptr<AccessibleElement> focused_element() = 0;
};

Accessibility& accessibility();

class ScopedAccessibility : public ScopedService<Accessibility> {
 public:
  explicit ScopedAccessibility(Accessibility& replacement);
};

}  // namespace tirnel::platform
