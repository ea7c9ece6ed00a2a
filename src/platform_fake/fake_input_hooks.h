#pragma once
// Input hooks in memory. A test plays physical or injected key and button events with key()
// and button(), which run the installed procedure on the test's thread and answer whether it
// swallowed the event; a physical event also moves the physical key-state table, which the
// test may set on its own to stand for releases the hooks never saw. Installs can be made to
// fail, and the loop's timer runs on the process clock.

#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>

#include "platform/input_hooks.h"

namespace tirnel::platform_fake {

class FakeInputHooks final : public platform::InputHooks {
 public:
  runtime::Status install_keyboard(platform::KeyHookProc proc) override;
  runtime::Status install_mouse(platform::MouseHookProc proc) override;
  void remove_hooks() override;
  void run_loop(std::chrono::milliseconds timer_period, std::function<void()> on_timer) override;
  void quit() override;
  void set_swallow_chords(const std::vector<std::vector<std::uint32_t>>& chords) override;
  void set_momentary_chords(const std::vector<std::vector<std::uint32_t>>& chords) override;
  bool key_down(std::uint32_t vk) override;
  void raise_thread_priority() override;

  // The event through the keyboard hook: true when swallowed, false when passed on (also
  // when no keyboard hook is installed).
  bool key(std::uint32_t vk, bool down, bool injected = false);
  bool button(platform::MouseButton button, bool down, bool injected = false);
  void set_key_down(std::uint32_t vk, bool down);
  // Runs inside each key-state query, on the asking thread (to act while its caller is busy).
  void on_key_state(std::function<void()> during);

  // The next `count` installs of either kind fail.
  void fail_installs(int count);
  int keyboard_installs() const;
  int mouse_installs() const;
  bool hooked() const;
  bool looping() const;
  // Waits (real time, at most `limit`) until the loop has run its timer `count` times.
  bool wait_for_timer_runs(int count, std::chrono::milliseconds limit = std::chrono::seconds(10));
  bool priority_raised() const;
  std::vector<std::vector<std::uint32_t>> swallow_chords() const;
  std::vector<std::vector<std::uint32_t>> momentary_chords() const;

 private:
  runtime::Status install(int& installs);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  platform::KeyHookProc keyboard_;
  platform::MouseHookProc mouse_;
  std::map<std::uint32_t, bool> physical_;
  std::function<void()> during_key_state_;
  std::vector<std::vector<std::uint32_t>> chords_;
  std::vector<std::vector<std::uint32_t>> momentary_chords_;
  int due_ticks_ = 0;
  int failing_installs_ = 0;
  int keyboard_installs_ = 0;
  int mouse_installs_ = 0;
  int timer_runs_ = 0;
  bool looping_ = false;
  bool quitting_ = false;
  bool priority_raised_ = false;
};

}  // namespace tirnel::platform_fake
