#include "state/meeting_activity.h"

#include <mutex>
#include <utility>

namespace tirnel::state {
namespace {

std::mutex& activity_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::function<bool()>& activity() {
  static std::function<bool()> running;
  return running;
}

}  // namespace

void install_meeting_activity(std::function<bool()> running) {
  std::lock_guard lock(activity_mutex());
  activity() = std::move(running);
}

bool meeting_running() {
  std::function<bool()> running;
  {
    std::lock_guard lock(activity_mutex());
    running = activity();
  }
  return running && running();
}

}  // namespace tirnel::state
