#pragma once
// A desktop in memory for the screen tests: one window in front (300 by 300 pixels at the
// origin, process 1000, "/usr/bin/notes") whose tree the test fills, key injection that
// records mouse clicks, and the virtual clock, which the test moves on while an operation
// waits on a thread of its own.

#include <gtest/gtest.h>

#include <chrono>

#include "platform_fake/fake_accessibility.h"
#include "platform_fake/fake_key_injection.h"
#include "platform_fake/fake_window_manager.h"
#include "runtime/virtual_clock.h"
#include "support/settle.h"

namespace tirnel::screen {

using Node = platform_fake::FakeAccessibility::Node;
using NodeId = platform_fake::FakeAccessibility::NodeId;
namespace type = platform::control_type;
using platform::Pattern;
using platform::Rect;

class ScreenTest : public ::testing::Test {
 protected:
  static constexpr platform::WindowId window = 7;

  ScreenTest() {
    windows.add_window(window, {"Notes — draft", "notes", 1000, Rect{0, 0, 300, 300}});
    windows.set_foreground(window);
    windows.set_process_path(1000, "/usr/bin/notes");
    root = tree.add(Node{.control_type = type::window, .rect = Rect{0, 0, 300, 300}});
    tree.set_window(window, root);
  }

  NodeId add(Node node) { return tree.add(std::move(node), root); }
  NodeId add_button(std::string name, Rect rect = {10, 10, 50, 30}) {
    return add(Node{.control_type = type::button, .name = std::move(name), .rect = rect, .patterns = {Pattern::invoke}});
  }

  // Runs `operation` on a thread of its own, moving the clock on whenever it waits.
  template <class Operation>
  auto settle(Operation operation) {
    return testing::settle(clock, operation);
  }

  runtime::VirtualClock clock;
  runtime::ScopedClock clock_scope{clock};
  platform_fake::FakeWindowManager windows;
  platform::ScopedWindowManager windows_scope{windows};
  platform_fake::FakeAccessibility tree;
  platform::ScopedAccessibility tree_scope{tree};
  platform_fake::FakeKeyInjection injection;
  platform::ScopedKeyInjection injection_scope{injection};
  NodeId root = 0;
};

}  // namespace tirnel::screen
