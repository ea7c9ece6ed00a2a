#pragma once
// The process-wide slot of one service: a stand-in until a replacement is installed for the
// life of a scope (the desktop executable's backends, a test's fakes or clock).

#include <atomic>

namespace tirnel::runtime {

template <class Service>
class ServiceSlot {
 public:
  // Constant-initialised for a stand-in with static storage, so that no static object of
  // another file can find the slot empty.
  constexpr explicit ServiceSlot(Service& stand_in) : current_(&stand_in) {}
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

}  // namespace tirnel::runtime
