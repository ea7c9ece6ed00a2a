#pragma once
// An accessibility tree in memory. The test builds windows of nodes, each with its role,
// states, texts and the patterns it offers; any single read or action can be made to fail,
// and the keyboard focus is the tree's own, moved by a successful set_focus. Every action
// that succeeds is recorded. A focused element of its own may be described apart from the
// tree, for tests of the caret alone.

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/accessibility.h"

namespace tirnel::platform_fake {

class FakeAccessibility final : public platform::Accessibility {
 public:
  using NodeId = std::size_t;

  // A read whose field holds nothing fails.
  struct Node {
    std::optional<std::uint32_t> control_type = platform::control_type::button;
    std::optional<std::string> name = std::string();
    std::optional<std::string> help_text = std::string();
    std::optional<std::string> aria_role = std::string();
    std::optional<std::string> framework = std::string();
    std::optional<bool> focusable = false;
    std::optional<bool> password = false;
    std::optional<bool> enabled = true;
    std::optional<bool> offscreen = false;
    std::optional<platform::Rect> rect = platform::Rect{};
    std::optional<std::uint32_t> process_id = 1000;
    std::optional<NodeId> labeled_by;
    std::set<platform::Pattern> patterns;          // offered
    std::set<platform::Pattern> failing_patterns;  // offered, but calling them fails
    std::optional<std::string> value;    // the Value pattern's; none: reading it fails
    std::optional<bool> read_only = false;  // the Value pattern's
    std::optional<std::string> text;     // the Text pattern's document; none: reading it fails
    bool focus_unreadable = false;
    bool refuses_focus = false;
    bool search_fails = false;  // a search under this node fails
    bool name_throws = false;   // reading the name throws, as a crashing provider would
  };

  struct Action {
    NodeId node = 0;
    std::string what;  // "invoke", "toggle", "select", "expand", "default action", "focus", "set value"
    friend bool operator==(const Action&, const Action&) = default;
  };

  // Stands for the focused element of a text field, apart from the tree.
  struct Element {
    std::optional<std::uint32_t> process_id;
    std::optional<platform::Rect> bounds;
    std::optional<std::string> text;  // UTF-8; none: the element offers no text
    std::optional<std::size_t> selection_start;
    bool text_unreadable = false;
  };

  bool available() override;
  std::unique_ptr<platform::AccessibleElement> window_element(platform::WindowId window) override;
  std::unique_ptr<platform::AccessibleElement> focused_element() override;

  // Adds a node as the last child of `parent` (a root when none); document order is the
  // order of a depth-first walk.
  NodeId add(Node node, std::optional<NodeId> parent = std::nullopt);
  void remove(NodeId node);
  void change(NodeId node, const std::function<void(Node&)>& edit);
  void set_window(platform::WindowId window, NodeId root);
  void set_available(bool available);
  void set_focus(std::optional<NodeId> node);
  std::optional<NodeId> focus() const;
  void set_focused(std::optional<Element> element);

  std::vector<Action> actions() const;
  int searches() const;

 private:
  class TreeElement;
  struct Slot {
    Node node;
    std::optional<NodeId> parent;
    std::vector<NodeId> children;
    bool removed = false;
  };
  void collect(NodeId from, const platform::Condition& condition, std::size_t limit, std::vector<NodeId>& out);

  mutable std::recursive_mutex mutex_;  // searches read the nodes through their elements
  std::vector<Slot> nodes_;
  std::map<platform::WindowId, NodeId> windows_;
  bool available_ = true;
  std::optional<NodeId> focus_;
  std::optional<Element> focused_;
  std::vector<Action> actions_;
  int searches_ = 0;
};

}  // namespace tirnel::platform_fake
