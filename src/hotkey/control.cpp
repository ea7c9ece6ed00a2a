#include "hotkey/control.h"

#include <mutex>
#include <optional>

namespace tirnel::hotkey {
namespace {

std::mutex slot_mutex;
std::optional<runtime::Sender<HotkeyEvent>> slot;

}  // namespace

void set_control_sender(runtime::Sender<HotkeyEvent> sender) {
  std::lock_guard lock(slot_mutex);
  if (!slot) slot.emplace(std::move(sender));
}

void clear_control_sender() {
  std::optional<runtime::Sender<HotkeyEvent>> sender;
  std::lock_guard lock(slot_mutex);
  sender.swap(slot);  // dropped after the unlock
}

void send_control(HotkeyEvent event) {
  std::lock_guard lock(slot_mutex);
  if (slot) (void)slot->try_send(std::move(event));
}

}  // namespace tirnel::hotkey
