#include "platform_fake/fake_input_hooks.h"

#include "runtime/clock.h"

namespace tirnel::platform_fake {

runtime::Status FakeInputHooks::install(int& installs) {
  std::lock_guard lock(mutex_);
  if (failing_installs_ > 0) {
    --failing_installs_;
    return runtime::fail("The hook could not be installed.");
  }
  ++installs;
  return {};
}

runtime::Status FakeInputHooks::install_keyboard(platform::KeyHookProc proc) {
  auto installed = install(keyboard_installs_);
  std::lock_guard lock(mutex_);
  keyboard_ = installed ? std::move(proc) : nullptr;
  return installed;
}

runtime::Status FakeInputHooks::install_mouse(platform::MouseHookProc proc) {
  auto installed = install(mouse_installs_);
  std::lock_guard lock(mutex_);
  mouse_ = installed ? std::move(proc) : nullptr;
  return installed;
}

void FakeInputHooks::remove_hooks() {
  std::lock_guard lock(mutex_);
  keyboard_ = nullptr;
  mouse_ = nullptr;
}

void FakeInputHooks::run_loop(std::chrono::milliseconds timer_period, std::function<void()> on_timer) {
  auto arm = [&] {
    return runtime::clock().schedule_after(timer_period, [this] {
      std::lock_guard lock(mutex_);
      ++due_ticks_;
      changed_.notify_all();
    });
  };
  std::unique_lock lock(mutex_);
  looping_ = true;
  changed_.notify_all();
  lock.unlock();
  runtime::TimerId timer = arm();
  lock.lock();
  while (true) {
    changed_.wait(lock, [&] { return quitting_ || due_ticks_ > 0; });
    if (quitting_) break;
    --due_ticks_;
    lock.unlock();
    // Re-armed first, as a system timer keeps its period whatever the handler takes.
    timer = arm();
    on_timer();
    lock.lock();
    ++timer_runs_;
    changed_.notify_all();
  }
  lock.unlock();
  runtime::clock().cancel(timer);
  lock.lock();
  quitting_ = false;
  looping_ = false;
  due_ticks_ = 0;
  changed_.notify_all();
}

void FakeInputHooks::quit() {
  std::lock_guard lock(mutex_);
  quitting_ = true;
  changed_.notify_all();
}

void FakeInputHooks::set_swallow_chords(const std::vector<std::vector<std::uint32_t>>& chords) {
  std::lock_guard lock(mutex_);
  chords_ = chords;
}

void FakeInputHooks::set_momentary_chords(const std::vector<std::vector<std::uint32_t>>& chords) {
  std::lock_guard lock(mutex_);
  momentary_chords_ = chords;
}

bool FakeInputHooks::key_down(std::uint32_t vk) {
  std::function<void()> during;
  {
    std::lock_guard lock(mutex_);
    during = during_key_state_;
  }
  if (during) during();
  std::lock_guard lock(mutex_);
  auto found = physical_.find(vk);
  return found != physical_.end() && found->second;
}

void FakeInputHooks::raise_thread_priority() {
  std::lock_guard lock(mutex_);
  priority_raised_ = true;
}

bool FakeInputHooks::key(std::uint32_t vk, bool down, bool injected) {
  platform::KeyHookProc proc;
  {
    std::lock_guard lock(mutex_);
    physical_[vk] = down;
    proc = keyboard_;
  }
  return proc && proc(platform::KeyHookEvent{vk, down, injected});
}

bool FakeInputHooks::button(platform::MouseButton button, bool down, bool injected) {
  platform::MouseHookProc proc;
  {
    std::lock_guard lock(mutex_);
    proc = mouse_;
  }
  return proc && proc(platform::MouseHookEvent{button, down, injected});
}

void FakeInputHooks::set_key_down(std::uint32_t vk, bool down) {
  std::lock_guard lock(mutex_);
  physical_[vk] = down;
}

void FakeInputHooks::on_key_state(std::function<void()> during) {
  std::lock_guard lock(mutex_);
  during_key_state_ = std::move(during);
}

void FakeInputHooks::fail_installs(int count) {
  std::lock_guard lock(mutex_);
  failing_installs_ = count;
}

int FakeInputHooks::keyboard_installs() const {
  std::lock_guard lock(mutex_);
  return keyboard_installs_;
}

int FakeInputHooks::mouse_installs() const {
  std::lock_guard lock(mutex_);
  return mouse_installs_;
}

bool FakeInputHooks::hooked() const {
  std::lock_guard lock(mutex_);
  return keyboard_ != nullptr;
}

bool FakeInputHooks::looping() const {
  std::lock_guard lock(mutex_);
  return looping_;
}

bool FakeInputHooks::wait_for_timer_runs(int count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return timer_runs_ >= count; });
}

bool FakeInputHooks::priority_raised() const {
  std::lock_guard lock(mutex_);
  return priority_raised_;
}

std::vector<std::vector<std::uint32_t>> FakeInputHooks::swallow_chords() const {
  std::lock_guard lock(mutex_);
  return chords_;
}

std::vector<std::vector<std::uint32_t>> FakeInputHooks::momentary_chords() const {
  std::lock_guard lock(mutex_);
  return momentary_chords_;
}

}  // namespace tirnel::platform_fake
