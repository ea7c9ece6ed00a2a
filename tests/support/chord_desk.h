#pragma once
// A desk for playing the key chords: the test program with a focused entry as the program the
// user types into, the user's own keyboard, and the chords as the program runs them (the X11
// hooks installed as the process's hooks, the hook thread started with the default bindings),
// all stopped again with the object. Header only: desktop tests link the X11 backends, the
// unit tests that share tests/support do not.

#include <chrono>
#include <optional>
#include <string>

#include "hotkey/hotkeys.h"
#include "platform_linux/xinput_hooks.h"
#include "runtime/channel.h"
#include "settings/bindings.h"
#include "support/entry_window.h"
#include "support/eventually.h"
#include "support/process_log.h"
#include "support/user_keyboard.h"

namespace tirnel::testing {

class ChordDesk {
 public:
  ChordDesk() {
    if (!entry_.ready() || !keyboard_.ready()) return;
    auto [sender, receiver] = runtime::unbounded<hotkey::HotkeyEvent>();
    events_.emplace(std::move(receiver));
    LogWatch log;
    thread_ = hotkey::start_hotkeys(std::move(sender), settings::Bindings{});
    eventually([&] { return log.new_lines().find("hook: keyboard") != std::string::npos; },
               std::chrono::seconds(5), std::chrono::milliseconds(20));
    log_ = log.new_lines();
  }
  ~ChordDesk() {
    if (!thread_.joinable()) return;
    hotkey::stop_hotkeys();
    thread_.join();
  }
  ChordDesk(const ChordDesk&) = delete;
  ChordDesk& operator=(const ChordDesk&) = delete;

  // Empty when all is set: else what is missing.
  std::string missing() const {
    if (!entry_.ready()) return "the entry window got no focus";
    if (!keyboard_.ready()) return "no Xvfb keyboard device";
    if (log_.find("hook: keyboard installed / mouse installed") == std::string::npos) return "hooks: " + log_;
    return "";
  }
  EntryWindow& entry() { return entry_; }
  Keyboard& keyboard() { return keyboard_; }
  platform_linux::XInputHooks& hooks() { return hooks_; }
  runtime::Receiver<hotkey::HotkeyEvent>& events() { return *events_; }

 private:
  EntryWindow entry_;
  Keyboard keyboard_;
  platform_linux::XInputHooks hooks_;
  platform::ScopedInputHooks use_hooks_{hooks_};
  std::optional<runtime::Receiver<hotkey::HotkeyEvent>> events_;
  runtime::Thread thread_;
  std::string log_;
};

}  // namespace tirnel::testing
