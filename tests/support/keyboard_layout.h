#pragma once
// The keyboard layout of the test display, set with setxkbmap as a user does, and its group
// in force. Header only: desktop tests link the X11 libraries, the unit tests that share
// tests/support do not.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/command_output.h"

// Last: the X11 headers define names (Status, None) that other headers use.
#include <X11/XKBlib.h>

namespace tirnel::testing {

// The value of one field ("layout", "variant") of what setxkbmap reports in force.
inline std::string layout_field(const std::string& field) {
  const std::string query = command_output("setxkbmap -query");
  const auto at = query.find(field + ":");
  if (at == std::string::npos) return "";
  auto value = query.find_first_not_of(' ', at + field.size() + 1);
  return query.substr(value, query.find('\n', value) - value);
}

inline bool set_layout(const std::string& layouts, const std::string& variants = "") {
  return std::system(("setxkbmap -layout '" + layouts + "' -variant '" + variants + "'").c_str()) == 0;
}

// The group in force and the one locked, as the server keeps them.
struct Groups {
  int effective;
  int locked;
};
inline Groups groups() {
  Display* display = XOpenDisplay(nullptr);
  XkbStateRec state{};
  XkbGetState(display, XkbUseCoreKbd, &state);
  XCloseDisplay(display);
  return {state.group, state.locked_group};
}
inline void lock_group(int group) {
  Display* display = XOpenDisplay(nullptr);
  XkbLockGroup(display, XkbUseCoreKbd, group);
  XSync(display, False);
  XCloseDisplay(display);
}

// The layout and the group in force when it was made come back when it goes, for the tests
// that follow.
class LayoutKept {
 public:
  LayoutKept() : layouts_(layout_field("layout")), variants_(layout_field("variant")), group_(groups().locked) {}
  ~LayoutKept() {
    EXPECT_TRUE(set_layout(layouts_, variants_));
    lock_group(group_);
  }
  LayoutKept(const LayoutKept&) = delete;
  LayoutKept& operator=(const LayoutKept&) = delete;

 private:
  std::string layouts_, variants_;
  int group_;
};

}  // namespace tirnel::testing
