#include "task/task_flags.h"

#include <mutex>
#include <optional>
#include <utility>

namespace tirnel::task {
namespace {

struct Slot {
  std::mutex mutex;
  std::uint64_t next_id = 1;
  std::uint64_t id = 0;
  std::optional<runtime::OneshotSender<bool>> sender;
};

Slot& slot() {
  static Slot confirm_slot;
  return confirm_slot;
}

std::optional<runtime::OneshotSender<bool>> take_sender() {
  std::lock_guard lock(slot().mutex);
  return std::exchange(slot().sender, std::nullopt);
}

void answer(bool go_on) {
  if (std::optional<runtime::OneshotSender<bool>> sender = take_sender()) (void)std::move(*sender).send(go_on);
}

}  // namespace

std::atomic<bool>& cancel_flag() {
  static std::atomic<bool> flag{false};
  return flag;
}

std::atomic<bool>& running_flag() {
  static std::atomic<bool> flag{false};
  return flag;
}

bool current_task() {
  std::lock_guard lock(slot().mutex);
  return slot().sender.has_value();
}

void task_confirm() { answer(true); }

void task_stop() {
  cancel_flag().store(true);
  answer(false);
}

ConfirmationWait wait_for_confirmation() {
  auto [sender, receiver] = runtime::oneshot<bool>();
  std::optional<runtime::OneshotSender<bool>> replaced;
  std::lock_guard lock(slot().mutex);
  const std::uint64_t id = slot().next_id++;
  replaced = std::exchange(slot().sender, std::move(sender));
  slot().id = id;
  return {id, std::move(receiver)};
}

void end_confirmation(std::uint64_t id) {
  std::optional<runtime::OneshotSender<bool>> ours;
  std::lock_guard lock(slot().mutex);
  if (slot().id == id) ours = std::exchange(slot().sender, std::nullopt);
}

}  // namespace tirnel::task
