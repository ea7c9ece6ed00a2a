#pragma once
// Searching another program's accessibility tree from a desktop test, depth first, into the
// trees that other processes (a web page's) hang below its windows. Header only: just the
// desktop tests, which link AT-SPI, include it.

#include <sys/types.h>

#include <atspi/atspi.h>

#include <functional>
#include <sstream>
#include <string>

namespace tirnel::testing {

using AccessibleTest = std::function<bool(AtspiAccessible*)>;

// The first element below `from` (itself included) that `matches`, with a reference the
// caller drops; null when none does.
inline AtspiAccessible* find_below(AtspiAccessible* from, const AccessibleTest& matches, int depth = 0) {
  if (matches(from)) return static_cast<AtspiAccessible*>(g_object_ref(from));
  // Deeper than any page here: a loop in a broken tree ends.
  if (depth > 60) return nullptr;
  const gint count = atspi_accessible_get_child_count(from, nullptr);
  for (gint i = 0; i < count; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(from, i, nullptr);
    if (child == nullptr) continue;
    AtspiAccessible* found = find_below(child, matches, depth + 1);
    g_object_unref(child);
    if (found != nullptr) return found;
  }
  return nullptr;
}

// A page busy under load answers an accessibility call late, and libatspi's own limit of
// 800 ms takes a late answer for a failure even where the call was carried out: a press then
// reads as refused while its button is already gone, and no later press can find it. The
// tests' calls wait for the answer longer.
inline void answer_patiently() {
  static const bool set = [] {
    atspi_set_timeout(5000, 15000);
    return true;
  }();
  (void)set;
}

// The first element of `program` that `matches`, read afresh (the tree may have changed
// since the last search); null when none does.
inline AtspiAccessible* find_in_program(pid_t program, const AccessibleTest& matches) {
  answer_patiently();
  AtspiAccessible* desktop = atspi_get_desktop(0);
  // The desktop's list of programs is cached too, and kept by the registry's signals: a program
  // started while that list was out of step would otherwise never be seen.
  atspi_accessible_clear_cache(desktop);
  AtspiAccessible* found = nullptr;
  const gint apps = atspi_accessible_get_child_count(desktop, nullptr);
  for (gint i = 0; i < apps && found == nullptr; ++i) {
    AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
    if (app == nullptr) continue;
    if (atspi_accessible_get_process_id(app, nullptr) == static_cast<guint>(program)) {
      atspi_accessible_clear_cache(app);
      found = find_below(app, matches);
    }
    g_object_unref(app);
  }
  g_object_unref(desktop);
  return found;
}

namespace detail {

inline void describe_below(AtspiAccessible* element, int depth, std::ostringstream& out, int& lines) {
  if (++lines > 300) return;
  gchar* role = atspi_accessible_get_role_name(element, nullptr);
  gchar* name = atspi_accessible_get_name(element, nullptr);
  const gint count = atspi_accessible_get_child_count(element, nullptr);
  // A control that act_on passes over.
  const AtspiRole kind = atspi_accessible_get_role(element, nullptr);
  AtspiStateSet* states = atspi_accessible_get_state_set(element);
  const bool disabled = (kind == ATSPI_ROLE_PUSH_BUTTON || kind == ATSPI_ROLE_CHECK_BOX) &&
                        !atspi_state_set_contains(states, ATSPI_STATE_ENABLED);
  g_object_unref(states);
  out << std::string(2 * depth, ' ') << (role != nullptr ? role : "?") << " \"" << (name != nullptr ? name : "")
      << "\" (" << count << (count == 1 ? " child" : " children") << ", process "
      << static_cast<int>(atspi_accessible_get_process_id(element, nullptr)) << (disabled ? ", disabled" : "")
      << ")\n";
  g_free(role);
  g_free(name);
  if (depth >= 14) return;
  for (gint i = 0; i < count && i < 40; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(element, i, nullptr);
    if (child == nullptr) continue;
    describe_below(child, depth + 1, out, lines);
    g_object_unref(child);
  }
}

}  // namespace detail

// What the desktop's accessibility tree holds, for the message of a search that failed: each
// program with its pid, and the tree of `program` below it.
inline std::string describe_program(pid_t program) {
  std::ostringstream out;
  AtspiAccessible* desktop = atspi_get_desktop(0);
  atspi_accessible_clear_cache(desktop);
  const gint apps = atspi_accessible_get_child_count(desktop, nullptr);
  out << "the desktop lists " << apps << " programs:\n";
  for (gint i = 0; i < apps; ++i) {
    AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
    if (app == nullptr) {
      out << "  (unreadable)\n";
      continue;
    }
    const guint pid = atspi_accessible_get_process_id(app, nullptr);
    gchar* name = atspi_accessible_get_name(app, nullptr);
    out << "  \"" << (name != nullptr ? name : "") << "\" pid " << pid << "\n";
    g_free(name);
    if (pid == static_cast<guint>(program)) {
      int lines = 0;
      detail::describe_below(app, 2, out, lines);
    }
    g_object_unref(app);
  }
  g_object_unref(desktop);
  return out.str();
}

// Whether an element has `role` and the accessible name `name`.
inline AccessibleTest named_exactly(AtspiRole role, const std::string& name) {
  return [role, name](AtspiAccessible* element) {
    if (atspi_accessible_get_role(element, nullptr) != role) return false;
    gchar* own = atspi_accessible_get_name(element, nullptr);
    const bool named = own != nullptr && name == own;
    g_free(own);
    return named;
  };
}

// Whether an element has `role` and an accessible name that begins with `start`.
inline AccessibleTest name_begins(AtspiRole role, const std::string& start) {
  return [role, start](AtspiAccessible* element) {
    if (atspi_accessible_get_role(element, nullptr) != role) return false;
    gchar* own = atspi_accessible_get_name(element, nullptr);
    const bool found = own != nullptr && std::string(own).starts_with(start);
    g_free(own);
    return found;
  };
}

// The first element of `program` with `role` and the accessible name `name`, or null.
inline AtspiAccessible* find_named(pid_t program, AtspiRole role, const std::string& name) {
  return find_in_program(program, named_exactly(role, name));
}

// Whether `program` shows an element that `matches`.
inline bool shows(pid_t program, const AccessibleTest& matches) {
  AtspiAccessible* element = find_in_program(program, matches);
  if (element != nullptr) g_object_unref(element);
  return element != nullptr;
}

// Whether an element's text holds `part`: a page's paragraph or message line.
inline AccessibleTest text_holds(const std::string& part) {
  return [part](AtspiAccessible* element) {
    AtspiText* content = atspi_accessible_get_text_iface(element);
    if (content == nullptr) return false;
    gchar* text = atspi_text_get_text(content, 0, -1, nullptr);
    g_object_unref(content);
    const bool found = text != nullptr && std::string(text).find(part) != std::string::npos;
    g_free(text);
    return found;
  };
}

// Runs the first action of the first element of `program` that `matches` and is enabled; false
// when there is none. The bridge answers every action as done, even one that the widget ignores
// because it is greyed out for the moment (a chooser's Open button until it has read what was
// typed), so acting on a disabled element would be a click that silently goes nowhere.
inline bool act_on(pid_t program, const AccessibleTest& matches) {
  AtspiAccessible* element = find_in_program(program, [&](AtspiAccessible* candidate) {
    if (!matches(candidate)) return false;
    AtspiStateSet* states = atspi_accessible_get_state_set(candidate);
    const bool enabled = atspi_state_set_contains(states, ATSPI_STATE_ENABLED);
    g_object_unref(states);
    return enabled;
  });
  if (element == nullptr) return false;
  const gboolean done = atspi_action_do_action(ATSPI_ACTION(element), 0, nullptr);
  g_object_unref(element);
  return done;
}

// Runs the first action of the enabled button named `name`, which is "click" or "press" for a
// page's button; false when there is no such button.
inline bool press_button(pid_t program, const std::string& name) {
  return act_on(program, named_exactly(ATSPI_ROLE_PUSH_BUTTON, name));
}

}  // namespace tirnel::testing
