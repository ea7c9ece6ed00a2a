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
std::atomic<InstalledApps*> current{&none};
std::atomic<std::uint64_t> generation{0};

}  // namespace

InstalledApps& installed_apps() { return *current.load(); }

std::uint64_t installed_apps_generation() { return generation.load(); }

ScopedInstalledApps::ScopedInstalledApps(InstalledApps& replacement) : previous_(current.exchange(&replacement)) {
  ++generation;
}

ScopedInstalledApps::~ScopedInstalledApps() {
  current.store(previous_);
  ++generation;
}

}  // namespace tirnel::platform
