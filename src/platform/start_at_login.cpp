#include "platform/start_at_login.h"

namespace tirnel::platform {
namespace {

constexpr std::string_view unavailable = "Starting at login is not available on this system.";

class NoStartAtLogin final : public StartAtLogin {
 public:
  bool packaged() override { return false; }
  runtime::Result<bool> entry_enabled() override { return false; }
  runtime::Status enable_entry(const std::vector<std::string>&) override {
    return runtime::fail(std::string(unavailable));
  }
  runtime::Status disable_entry() override { return {}; }
  runtime::Result<std::shared_ptr<StartupTask>> startup_task(std::string_view) override {
    return runtime::fail(std::string(unavailable));
  }
  runtime::Result<int> activation_kind() override { return runtime::fail(std::string(unavailable)); }
};

NoStartAtLogin no_start_at_login;
ServiceSlot<StartAtLogin> start_at_login_slot{no_start_at_login};

}  // namespace

StartAtLogin& start_at_login() { return start_at_login_slot.get(); }

ScopedStartAtLogin::ScopedStartAtLogin(StartAtLogin& replacement) : ScopedService(start_at_login_slot, replacement) {}

}  // namespace tirnel::platform
