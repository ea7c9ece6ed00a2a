#include "platform/installed_apps.h"

#include <atomic>

namespace tirnel::platform {
namespace {

class NoInstalledApps final : public InstalledApps {
 public:
  std::vector<InstalledApp> list() override { return {}; }
  runtime::Status launch(const std::string&) override {
    return runtime::fail(std::string("This system offers no apps to start."));
  }
};

NoInstalledApps no_installed_apps;
ServiceSlot<InstalledApps> installed_apps_slot{no_installed_apps};
std::atomic<std::uint64_t> generation{0};

}  // namespace

InstalledApps& installed_apps() { return installed_apps_slot.get(); }

std::uint64_t installed_apps_generation() { return generation.load(); }

ScopedInstalledApps::ScopedInstalledApps(InstalledApps& replacement) : installed_(installed_apps_slot, replacement) { ++generation; }

ScopedInstalledApps::NextGenerationWhenLeft::~NextGenerationWhenLeft() { ++generation; }

}  // namespace tirnel::platform
