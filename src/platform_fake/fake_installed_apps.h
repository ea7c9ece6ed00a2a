#pragma once
// An app list in memory: tests set the apps the system lists and whether a start fails, and
// read back how often the list was read and which apps were started.

#include <mutex>

#include "platform/installed_apps.h"

namespace tirnel::platform_fake {

class FakeInstalledApps final : public platform::InstalledApps {
 public:
  std::vector<platform::InstalledApp> list() override;
  runtime::Status launch(const std::string& app_id) override;

  void set_apps(std::vector<platform::InstalledApp> apps);
  void fail_launch(std::string reason);
  int listings() const;
  std::vector<std::string> launched() const;

 private:
  mutable std::mutex mutex_;
  std::vector<platform::InstalledApp> apps_;
  std::string fail_launch_;
  int listings_ = 0;
  std::vector<std::string> launched_;
};

}  // namespace tirnel::platform_fake
