#include "hotkey/active_bindings.h"

#include <mutex>
#include <optional>

#include "hotkey/default_bindings.h"
#include "runtime/log.h"

namespace tirnel::hotkey {
namespace {

std::mutex bindings_mutex;
settings::Bindings& bindings_in_force() {
  static settings::Bindings bindings = default_bindings();
  return bindings;
}

std::mutex sender_mutex;
std::optional<runtime::Sender<HotkeyEvent>> event_sender;

}  // namespace

void set_bindings(const settings::Bindings& bindings) {
  std::lock_guard lock(bindings_mutex);
  bindings_in_force() = bindings;
}

settings::Bindings active_bindings() {
  std::lock_guard lock(bindings_mutex);
  return bindings_in_force();
}

void start_hotkeys(runtime::Sender<HotkeyEvent> events, const settings::Bindings& bindings) {
  {
    std::lock_guard lock(sender_mutex);
    event_sender.emplace(std::move(events));
  }
  set_bindings(bindings);
  runtime::log("hook: the key hooks are not part of this build; shortcuts are not watched");
}

}  // namespace tirnel::hotkey
