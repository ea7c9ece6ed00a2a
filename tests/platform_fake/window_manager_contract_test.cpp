// The window manager's contract against the fake the unit tests use.

#include <memory>

#include "platform_fake/fake_window_manager.h"
#include "support/window_manager_contract.h"

namespace tirnel::platform_fake {
namespace {

// Opens windows the way a desktop does: the new one in front with the focus.
class FakeDesktop final : public testing::ContractDesktop {
 public:
  static constexpr std::uint32_t program_process = 4242;

  FakeDesktop() { windows_.set_process_path(program_process, "/usr/bin/contract-program"); }

  platform::WindowManager& windows() override { return windows_; }
  platform::WindowId open(const std::string& class_name, const std::string& title, bool panel) override {
    const platform::WindowId id = ++last_id_;
    windows_.add_window(id, {.title = title,
                             .class_name = class_name,
                             .process_id = program_process,
                             .rect = platform::Rect{100, 100, 500, 400},
                             .panel = panel});
    if (!panel) (void)windows_.activate(id);
    return id;
  }
  void destroy(platform::WindowId window) override { windows_.remove_window(window); }
  std::uint32_t process() override { return program_process; }
  bool eventually(const std::function<bool()>& condition) override { return condition(); }

 private:
  FakeWindowManager windows_;
  platform::WindowId last_id_ = 0;
};

using testing::WindowManagerContract;

INSTANTIATE_TEST_SUITE_P(Fake, WindowManagerContract,
                         ::testing::Values(testing::ContractBackend{
                             "Fake", [] { return std::make_unique<FakeDesktop>(); }}),
                         testing::backend_name);

}  // namespace
}  // namespace tirnel::platform_fake
