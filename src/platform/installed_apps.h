#pragma once
// The apps installed for the user, as the system's app list names them, and starting one.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/service_slot.h"
#include "runtime/error.h"

namespace tirnel::platform {

struct InstalledApp {
  std::string name;    // as the list shows it
  std::string app_id;  // what launch() takes
  bool operator==(const InstalledApp&) const = default;
};

class InstalledApps {
 public:
  virtual ~InstalledApps() = default;
  // In the system's order; empty when the list cannot be read.
  virtual std::vector<InstalledApp> list() = 0;
  // Starts the app without waiting for it; the system's description of a failed start.
  virtual runtime::Status launch(const std::string& app_id) = 0;
};

// The process's app list. Until one is installed it lists nothing.
InstalledApps& installed_apps();
// Changes whenever another app list is installed or an installed one is taken away, so that a
// list kept from one is never taken for another's.
std::uint64_t installed_apps_generation();

class ScopedInstalledApps {
 public:
  explicit ScopedInstalledApps(InstalledApps& replacement);

 private:
  // The generation moves on only once the slot holds the new list, both when installed and
  // when taken away, so that a list kept under a generation always comes from that list.
  // Declared before `installed_`, so that it is destroyed after the slot is restored.
  struct NextGenerationWhenLeft {
    ~NextGenerationWhenLeft();
  } next_generation_when_left_;
  ScopedService<InstalledApps> installed_;
};

}  // namespace tirnel::platform
