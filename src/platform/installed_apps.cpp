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

NoInstalledApps none;
ServiceSlot<InstalledApps> slot{none};
std::atomic<std::uint64_t> generation{0};

}  // namespace

InstalledApps& installed_apps() { return slot.get(); }

std::uint64_t installed_apps_generation() { return generation.load(); }

ScopedInstalledApps::ScopedInstalledApps(InstalledApps& replacement) : installed_(slot, replacement) { ++generation; }

ScopedInstalledApps::NextGenerationWhenLeft::~NextGenerationWhenLeft() { ++generation; }

}  // namespace tirnel::platform
