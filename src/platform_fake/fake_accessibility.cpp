#include "platform_fake/fake_accessibility.h"

#include <algorithm>
#include <stdexcept>

#include "text/utf8.h"

namespace tirnel::platform_fake {
namespace {

class Snapshot final : public platform::AccessibleElement {
 public:
  explicit Snapshot(FakeAccessibility::Element element) : element_(std::move(element)) {}
  std::optional<std::uint32_t> process_id() override { return element_.process_id; }
  std::optional<platform::Rect> bounding_rect() override { return element_.bounds; }
  std::unique_ptr<platform::AccessibleElement> parent() override { return nullptr; }
  std::optional<std::uint32_t> control_type() override { return platform::control_type::edit; }
  std::optional<std::string> name() override { return std::string(); }
  std::unique_ptr<platform::AccessibleElement> labeled_by() override { return nullptr; }
  std::optional<std::string> help_text() override { return std::string(); }
  std::optional<std::string> aria_role() override { return std::string(); }
  std::optional<bool> has_keyboard_focus() override { return true; }
  std::optional<bool> is_keyboard_focusable() override { return true; }
  std::optional<bool> is_password() override { return false; }
  std::optional<bool> is_enabled() override { return true; }
  std::optional<bool> is_offscreen() override { return false; }
  std::optional<std::string> framework() override { return std::string(); }
  std::optional<bool> has_pattern(platform::Pattern pattern) override { return pattern == platform::Pattern::text && has_text(); }
  runtime::Result<platform::ElementList, platform::AccessibilityError> find_all(const platform::Condition&, std::size_t) override {
    return platform::ElementList{};
  }
  bool invoke() override { return false; }
  bool toggle() override { return false; }
  bool select() override { return false; }
  bool expand() override { return false; }
  bool do_default_action() override { return false; }
  bool set_focus() override { return true; }
  std::optional<std::string> value() override { return std::nullopt; }
  std::optional<bool> is_read_only() override { return std::nullopt; }
  bool set_value(std::string_view) override { return false; }
  runtime::Result<std::string, platform::AccessibilityError> document_text(std::size_t max_characters) override {
    auto all = text_range(0, max_characters);
    if (!all) return runtime::Failure<platform::AccessibilityError>{{"The text cannot be read.", 1}};
    return *all;
  }
  bool has_text() override { return element_.text.has_value(); }
  std::optional<std::size_t> selection_start() override { return element_.selection_start; }
  std::optional<std::string> text_range(std::size_t start, std::size_t end) override {
    if (!element_.text || element_.text_unreadable) return std::nullopt;
    const auto before = text::first_characters(*element_.text, start);
    const auto through = text::first_characters(*element_.text, std::max(start, end));
    return std::string(through.substr(before.size()));
  }
  // Each read of the focus is a snapshot of its own.
  bool same_as(platform::AccessibleElement& other) override { return this == &other; }

 private:
  FakeAccessibility::Element element_;
};

}  // namespace

class FakeAccessibility::TreeElement final : public platform::AccessibleElement {
 public:
  TreeElement(FakeAccessibility& tree, NodeId id) : tree_(tree), id_(id) {}

  std::optional<std::uint32_t> process_id() override { return read(&Node::process_id); }
  std::optional<platform::Rect> bounding_rect() override { return read(&Node::rect); }
  std::unique_ptr<platform::AccessibleElement> parent() override {
    std::lock_guard lock(tree_.mutex_);
    const auto parent = tree_.nodes_[id_].parent;
    if (!parent || tree_.nodes_[*parent].removed) return nullptr;
    return std::make_unique<TreeElement>(tree_, *parent);
  }
  std::optional<std::uint32_t> control_type() override { return read(&Node::control_type); }
  std::optional<std::string> name() override {
    std::lock_guard lock(tree_.mutex_);
    if (node().name_throws) throw std::runtime_error("the provider crashed");
    return node().name;
  }
  std::unique_ptr<platform::AccessibleElement> labeled_by() override {
    std::lock_guard lock(tree_.mutex_);
    if (!node().labeled_by) return nullptr;
    return std::make_unique<TreeElement>(tree_, *node().labeled_by);
  }
  std::optional<std::string> help_text() override { return read(&Node::help_text); }
  std::optional<std::string> aria_role() override { return read(&Node::aria_role); }
  std::optional<bool> has_keyboard_focus() override {
    std::lock_guard lock(tree_.mutex_);
    if (node().focus_unreadable) return std::nullopt;
    return tree_.focus_ == id_;
  }
  std::optional<bool> is_keyboard_focusable() override { return read(&Node::focusable); }
  std::optional<bool> is_password() override { return read(&Node::password); }
  std::optional<bool> is_enabled() override { return read(&Node::enabled); }
  std::optional<bool> is_offscreen() override { return read(&Node::offscreen); }
  std::optional<std::string> framework() override { return read(&Node::framework); }
  std::optional<bool> has_pattern(platform::Pattern pattern) override {
    std::lock_guard lock(tree_.mutex_);
    return node().patterns.contains(pattern);
  }

  runtime::Result<platform::ElementList, platform::AccessibilityError> find_all(const platform::Condition& condition, std::size_t limit) override {
    std::lock_guard lock(tree_.mutex_);
    ++tree_.searches_;
    if (node().search_fails) return runtime::Failure<platform::AccessibilityError>{{"The search failed.", 0x80040201}};
    std::vector<NodeId> found;
    for (NodeId child : tree_.nodes_[id_].children) tree_.collect(child, condition, limit, found);
    platform::ElementList elements;
    for (NodeId id : found) elements.push_back(std::make_unique<TreeElement>(tree_, id));
    return elements;
  }

  bool invoke() override { return act(platform::Pattern::invoke, "invoke"); }
  bool toggle() override { return act(platform::Pattern::toggle, "toggle"); }
  bool select() override { return act(platform::Pattern::selection_item, "select"); }
  bool expand() override { return act(platform::Pattern::expand_collapse, "expand"); }
  bool do_default_action() override { return act(platform::Pattern::legacy_accessible, "default action"); }
  bool set_focus() override {
    std::lock_guard lock(tree_.mutex_);
    if (node().refuses_focus) return false;
    tree_.focus_ = id_;
    tree_.actions_.push_back({id_, "focus"});
    return true;
  }
  std::optional<std::string> value() override {
    std::lock_guard lock(tree_.mutex_);
    if (!offers(platform::Pattern::value)) return std::nullopt;
    return node().value;
  }
  std::optional<bool> is_read_only() override { return read(&Node::read_only); }
  bool set_value(std::string_view text) override {
    std::lock_guard lock(tree_.mutex_);
    if (!offers(platform::Pattern::value) || node().read_only != false) return false;
    node().value = std::string(text);
    tree_.actions_.push_back({id_, "set value"});
    return true;
  }
  runtime::Result<std::string, platform::AccessibilityError> document_text(std::size_t max_characters) override {
    std::lock_guard lock(tree_.mutex_);
    if (!offers(platform::Pattern::text) || !node().text)
      return runtime::Failure<platform::AccessibilityError>{{"The text cannot be read.", 0x80131509}};
    return std::string(text::first_characters(*node().text, max_characters));
  }

  bool has_text() override { return has_pattern(platform::Pattern::text) == true; }
  std::optional<std::size_t> selection_start() override { return std::nullopt; }
  std::optional<std::string> text_range(std::size_t start, std::size_t end) override {
    std::lock_guard lock(tree_.mutex_);
    if (!offers(platform::Pattern::text) || !node().text) return std::nullopt;
    const auto before = text::first_characters(*node().text, start);
    const auto through = text::first_characters(*node().text, std::max(start, end));
    return std::string(through.substr(before.size()));
  }
  bool same_as(platform::AccessibleElement& other) override {
    auto* tree_element = dynamic_cast<TreeElement*>(&other);
    return tree_element != nullptr && &tree_element->tree_ == &tree_ && tree_element->id_ == id_;
  }

 private:
  Node& node() { return tree_.nodes_[id_].node; }
  bool offers(platform::Pattern pattern) { return node().patterns.contains(pattern) && !node().failing_patterns.contains(pattern); }
  template <class T>
  T read(T Node::*field) {
    std::lock_guard lock(tree_.mutex_);
    return node().*field;
  }
  bool act(platform::Pattern pattern, const char* what) {
    std::lock_guard lock(tree_.mutex_);
    if (!offers(pattern)) return false;
    tree_.actions_.push_back({id_, what});
    return true;
  }

  FakeAccessibility& tree_;
  NodeId id_;
};

void FakeAccessibility::collect(NodeId from, const platform::Condition& condition, std::size_t limit,
                                std::vector<NodeId>& out) {
  if (out.size() >= limit || nodes_[from].removed) return;
  TreeElement element(*this, from);
  if (condition.matches(element)) out.push_back(from);
  for (NodeId child : nodes_[from].children) collect(child, condition, limit, out);
}

bool FakeAccessibility::available() {
  std::lock_guard lock(mutex_);
  return available_;
}

std::unique_ptr<platform::AccessibleElement> FakeAccessibility::window_element(platform::WindowId window) {
  std::lock_guard lock(mutex_);
  auto found = windows_.find(window);
  if (found == windows_.end() || nodes_[found->second].removed) return nullptr;
  return std::make_unique<TreeElement>(*this, found->second);
}

std::unique_ptr<platform::AccessibleElement> FakeAccessibility::focused_element() {
  std::lock_guard lock(mutex_);
  if (focused_) return std::make_unique<Snapshot>(*focused_);
  if (focus_) return std::make_unique<TreeElement>(*this, *focus_);
  return nullptr;
}

FakeAccessibility::NodeId FakeAccessibility::add(Node node, std::optional<NodeId> parent) {
  std::lock_guard lock(mutex_);
  nodes_.push_back({std::move(node), parent, {}, false});
  const NodeId id = nodes_.size() - 1;
  if (parent) nodes_[*parent].children.push_back(id);
  return id;
}

void FakeAccessibility::remove(NodeId node) {
  std::lock_guard lock(mutex_);
  nodes_[node].removed = true;
  if (focus_ == node) focus_.reset();
}

void FakeAccessibility::change(NodeId node, const std::function<void(Node&)>& edit) {
  std::lock_guard lock(mutex_);
  edit(nodes_[node].node);
}

void FakeAccessibility::set_window(platform::WindowId window, NodeId root) {
  std::lock_guard lock(mutex_);
  windows_[window] = root;
}

void FakeAccessibility::set_available(bool available) {
  std::lock_guard lock(mutex_);
  available_ = available;
}

void FakeAccessibility::set_focus(std::optional<NodeId> node) {
  std::lock_guard lock(mutex_);
  focus_ = node;
}

std::optional<FakeAccessibility::NodeId> FakeAccessibility::focus() const {
  std::lock_guard lock(mutex_);
  return focus_;
}

void FakeAccessibility::set_focused(std::optional<Element> element) {
  std::lock_guard lock(mutex_);
  focused_ = std::move(element);
}

std::vector<FakeAccessibility::Action> FakeAccessibility::actions() const {
  std::lock_guard lock(mutex_);
  return actions_;
}

int FakeAccessibility::searches() const {
  std::lock_guard lock(mutex_);
  return searches_;
}

}  // namespace tirnel::platform_fake
