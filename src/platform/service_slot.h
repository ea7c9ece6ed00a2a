#pragma once
// The process-wide slot of one platform service: a stand-in that does nothing until a
// backend is installed for the life of a scope (the desktop executable's backends, a test's
// fakes).

#include <atomic>

namespace tirnel::platform {

template <class Service>
class ServiceSlot {
 public:
  explicit ServiceSlot(Service& stand_in) : current_(&stand_in) {}
  Service& get() const { return *current_.load(std::memory_order_acquire); }
  Service* exchange(Service* replacement) { return current_.exchange(replacement, std::memory_order_acq_rel); }

 private:
  std::atomic<Service*> current_;
};

// Installs `replacement` in `slot` for the life of this object.
template <class Service>
class ScopedService {
 public:
  ScopedService(ServiceSlot<Service>& slot, Service& replacement) : slot_(slot), previous_(slot.exchange(&replacement)) {}
  ~ScopedService() { slot_.exchange(previous_); }
  ScopedService(const ScopedService&) = delete;
  ScopedService& operator=(const ScopedService&) = delete;

 private:
  ServiceSlot<Service>& slot_;
  Service* previous_;
};

}  // namespace tirnel::platform
