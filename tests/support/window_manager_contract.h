#pragma once
// What every window manager backend answers alike: the same tests run against the fake in the
// unit tests and against the desktop's backend in the desktop tests, so that what the unit
// tests trust of the fake holds on a real desktop. A backend's test file instantiates the
// suite with a factory of its ContractDesktop. Header only: each test program registers the
// suite itself.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/window_manager.h"

namespace tirnel::testing {

// The other side of the window manager: a program that opens and destroys windows.
class ContractDesktop {
 public:
  virtual ~ContractDesktop() = default;
  virtual platform::WindowManager& windows() = 0;
  // Opens a top-level window with that class and title, shown (a panel of the desktop when
  // `panel`, otherwise in front with the focus); the window manager knows it on return.
  virtual platform::WindowId open(const std::string& class_name, const std::string& title, bool panel = false) = 0;
  // The window's program destroys it.
  virtual void destroy(platform::WindowId window) = 0;
  // The process of the program whose windows open() opens.
  virtual std::uint32_t process() = 0;
  // Whether `condition` holds now or, on a desktop that answers in its own time, soon.
  virtual bool eventually(const std::function<bool()>& condition) = 0;
};

struct ContractBackend {
  std::string name;
  std::function<std::unique_ptr<ContractDesktop>()> make;
};

inline std::string backend_name(const ::testing::TestParamInfo<ContractBackend>& info) { return info.param.name; }
inline void PrintTo(const ContractBackend& backend, std::ostream* out) { *out << backend.name; }

class WindowManagerContract : public ::testing::TestWithParam<ContractBackend> {
 protected:
  void SetUp() override { desktop_ = GetParam().make(); }

  platform::WindowManager& windows() { return desktop_->windows(); }
  bool eventually(const std::function<bool()>& condition) { return desktop_->eventually(condition); }

  std::vector<platform::WindowId> listed() {
    std::vector<platform::WindowId> ids;
    for (const auto& window : windows().top_level_windows()) ids.push_back(window.id);
    return ids;
  }
  bool is_listed(platform::WindowId window) { return std::ranges::count(listed(), window) > 0; }
  // In front, and listed before every other window the test opened (the desktop may keep
  // windows of its own above them).
  bool in_front(platform::WindowId window) {
    if (windows().foreground_window() != window) return false;
    for (platform::WindowId id : listed()) {
      if (id == window) return true;
      if (std::ranges::count(opened_, id) > 0) return false;
    }
    return false;
  }
  platform::WindowId open(const std::string& class_name, const std::string& title, bool panel = false) {
    opened_.push_back(desktop_->open(class_name, title, panel));
    return opened_.back();
  }

  std::unique_ptr<ContractDesktop> desktop_;
  std::vector<platform::WindowId> opened_;
};

TEST_P(WindowManagerContract, TheWindowInFrontAnswersItsTitleClassAndProcess) {
  const auto window = open("ContractEditor", "Notes \u2013 draft");
  ASSERT_TRUE(eventually([&] { return windows().foreground_window() == window; }));
  EXPECT_EQ(windows().window_title(window), "Notes \u2013 draft");
  EXPECT_EQ(windows().window_class(window), "ContractEditor");
  EXPECT_EQ(windows().window_process_id(window), desktop_->process());
  const auto program = windows().process_path(desktop_->process());
  ASSERT_TRUE(program);
  EXPECT_TRUE(program->starts_with("/")) << *program;
  EXPECT_TRUE(windows().window_rect(window));
  EXPECT_FALSE(windows().is_minimized(window));
  EXPECT_FALSE(windows().is_panel(window));
}

TEST_P(WindowManagerContract, TheWindowListRunsFromTheFrontAndActivationReordersIt) {
  const auto first = open("ContractFirst", "First");
  const auto second = open("ContractSecond", "Second");
  ASSERT_TRUE(eventually([&] { return in_front(second); }));
  const auto stacked = windows().top_level_windows();
  const auto entry = std::ranges::find(stacked, second, &platform::TopWindow::id);
  ASSERT_NE(entry, stacked.end());
  EXPECT_EQ(*entry, (platform::TopWindow{second, true, "Second", desktop_->process(), false}));
  EXPECT_TRUE(is_listed(first));

  ASSERT_TRUE(windows().activate(first));
  EXPECT_TRUE(eventually([&] { return in_front(first); }));
}

TEST_P(WindowManagerContract, AClosedWindowLeavesTheList) {
  const auto kept = open("ContractKept", "Kept");
  const auto window = open("ContractClosing", "Closing");
  ASSERT_TRUE(eventually([&] { return in_front(window); }));
  ASSERT_TRUE(windows().post_close(window));
  EXPECT_TRUE(eventually([&] { return !is_listed(window) && windows().foreground_window() != window; }));
  EXPECT_TRUE(is_listed(kept));
}

TEST_P(WindowManagerContract, ADestroyedWindowAnswersGone) {
  const auto window = open("ContractGone", "Gone");
  ASSERT_TRUE(eventually([&] { return in_front(window); }));
  desktop_->destroy(window);
  ASSERT_TRUE(eventually([&] { return !is_listed(window) && windows().foreground_window() != window; }));
  EXPECT_EQ(windows().window_title(window), "");
  EXPECT_EQ(windows().window_class(window), "");
  EXPECT_EQ(windows().window_process_id(window), std::nullopt);
  EXPECT_EQ(windows().window_rect(window), std::nullopt);
  EXPECT_FALSE(windows().is_minimized(window));
  EXPECT_FALSE(windows().is_panel(window));
}

TEST_P(WindowManagerContract, APanelIsKnownAsOne) {
  const auto panel = open("ContractPanel", "Panel", true);
  const auto editor = open("ContractEditor", "Editor");
  ASSERT_TRUE(eventually([&] { return windows().foreground_window() == editor; }));
  EXPECT_TRUE(windows().is_panel(panel));
  EXPECT_FALSE(windows().is_panel(editor));
}

}  // namespace tirnel::testing
