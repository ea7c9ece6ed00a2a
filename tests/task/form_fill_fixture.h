#pragma once
// A form in memory for the form-filling tests: a window in front whose tree the test fills,
// a clipboard holding the user's text, and key injection that acts as the focused field
// would (Ctrl+V pastes the clipboard over its value, typed keys add to it). Waits run on a
// virtual clock, which the test moves on while an operation runs on a thread of its own.
// A test may have the form's program fetch each paste for its window, later than the keys.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "platform/key_codes.h"
#include "platform_fake/fake_accessibility.h"
#include "platform_fake/fake_clipboard.h"
#include "platform_fake/fake_key_injection.h"
#include "runtime/clock.h"
#include "runtime/virtual_clock.h"
#include "support/settle.h"

namespace tirnel::task {

using testing::settle;

using Node = platform_fake::FakeAccessibility::Node;
using NodeId = platform_fake::FakeAccessibility::NodeId;
namespace type = platform::control_type;
using platform::Pattern;
using platform::Rect;


class FormDesktop {
 public:
  FormDesktop() {
    root = tree.add(Node{.control_type = type::window, .rect = Rect{0, 0, 800, 600}});
    clipboard.put("the user's text");
    injection.on_keys([this](const std::vector<platform::KeyInput>& keys) { act_on(keys); });
  }

  // An edit field of the given height at (left, top), with the Value pattern.
  static Node edit(std::string name, int top, int left = 10, int height = 24) {
    return Node{.control_type = type::edit,
                .name = std::move(name),
                .rect = Rect{left, top, left + 200, top + height},
                .patterns = {Pattern::value},
                .value = std::string()};
  }
  static Node combo(std::string name, int top, int height = 24) {
    Node node = edit(std::move(name), top, 10, height);
    node.control_type = type::combo_box;
    return node;
  }

  NodeId add(Node node, std::optional<NodeId> parent = std::nullopt) {
    return tree.add(std::move(node), parent ? *parent : root);
  }
  std::string value_of(NodeId node) {
    std::string value;
    tree.change(node, [&](Node& n) { value = n.value.value_or("(unreadable)"); });
    return value;
  }

  // Runs once after every key batch, after the field has taken it.
  std::function<void(const std::vector<platform::KeyInput>&)> after_keys;
  // The window the program fetches a paste for, `fetch_delay` after the keys; none: the
  // field takes what the clipboard holds as the keys come.
  std::optional<platform::WindowId> fetching_window;
  runtime::Duration fetch_delay{};

  platform_fake::FakeAccessibility tree;
  platform::ScopedAccessibility tree_scope{tree};
  platform_fake::FakeClipboard clipboard;
  platform::ScopedClipboard clipboard_scope{clipboard};
  platform_fake::FakeKeyInjection injection;
  platform::ScopedKeyInjection injection_scope{injection};
  NodeId root = 0;

 private:
  void act_on(const std::vector<platform::KeyInput>& keys) {
    const auto focus = tree.focus();
    if (focus && keys == platform_fake::vk_events({{17, false}, {'V', false}, {'V', true}, {17, true}})) {
      const auto take = [this, field = *focus] {
        const std::string pasted = (fetching_window ? clipboard.fetch(*fetching_window) : clipboard.text()).value_or("");
        tree.change(field, [&](Node& n) { n.value = pasted; });
      };
      if (fetching_window && fetch_delay > runtime::Duration::zero()) {
        runtime::clock().schedule_after(fetch_delay, take);
      } else {
        take();
      }
    } else if (focus && !keys.empty() && keys.front().kind == platform::KeyInput::Kind::unicode) {
      std::string typed;  // the tests type ASCII only
      for (const auto& key : keys)
        if (!key.up) typed.push_back(static_cast<char>(key.code));
      tree.change(*focus, [&](Node& n) { n.value = n.value.value_or("") + typed; });
    }
    if (after_keys) after_keys(keys);
  }
};

}  // namespace tirnel::task
