// The stand-ins of the desktop services until a backend is installed: nothing is watched,
// typed, read or found.

#include <unistd.h>

#include <condition_variable>
#include <mutex>

#include "platform/accessibility.h"
#include "platform/clipboard.h"
#include "platform/input_hooks.h"
#include "platform/key_injection.h"
#include "platform/window_manager.h"

namespace tirnel::platform {
namespace {

constexpr const char* no_desktop = "This system offers no desktop to work with.";

class NoInputHooks final : public InputHooks {
 public:
  runtime::Status install_keyboard(KeyHookProc) override { return runtime::fail(no_desktop); }
  runtime::Status install_mouse(MouseHookProc) override { return runtime::fail(no_desktop); }
  void remove_hooks() override {}
  void run_loop(std::chrono::milliseconds, std::function<void()>) override {
    std::unique_lock lock(mutex_);
    quit_.wait(lock, [&] { return quitting_; });
    quitting_ = false;
  }
  void quit() override {
    std::lock_guard lock(mutex_);
    quitting_ = true;
    quit_.notify_all();
  }
  void set_swallow_chords(const std::vector<std::vector<std::uint32_t>>&) override {}
  void set_momentary_chords(const std::vector<std::vector<std::uint32_t>>&) override {}
  bool key_down(std::uint32_t) override { return false; }
  void raise_thread_priority() override {}

 private:
  std::mutex mutex_;
  std::condition_variable quit_;
  bool quitting_ = false;
};

class NoKeyInjection final : public KeyInjection {
 public:
  runtime::Status send_keys(std::span<const KeyInput>) override { return {}; }
  void send_mouse(std::span<const MouseInput>) override {}
};

class NoClipboard final : public Clipboard {
 public:
  runtime::Result<std::optional<std::string>> read_text() override { return runtime::fail(no_desktop); }
  runtime::Status write_text(std::string_view, ClipboardUse) override { return runtime::fail(no_desktop); }
  runtime::Status clear() override { return runtime::fail(no_desktop); }
  runtime::Result<SavedClipboard> save(const std::function<bool()>&) override { return runtime::fail(no_desktop); }
  runtime::Status restore(const SavedClipboard&, ClipboardUse) override { return runtime::fail(no_desktop); }
  std::uint64_t change_count() override { return 0; }
  std::uint64_t fetch_count() override { return 0; }
  std::vector<WindowId> fetched_for(std::uint64_t) override { return {}; }
  std::optional<WindowId> owner_window() override { return std::nullopt; }
};

class NoWindowManager final : public WindowManager {
 public:
  std::optional<WindowId> foreground_window() override { return std::nullopt; }
  std::vector<TopWindow> top_level_windows() override { return {}; }
  bool is_minimized(WindowId) override { return false; }
  void restore(WindowId) override {}
  bool post_close(WindowId) override { return false; }
  std::string window_title(WindowId) override { return {}; }
  std::string window_class(WindowId) override { return {}; }
  bool is_panel(WindowId) override { return false; }
  std::optional<std::uint32_t> window_process_id(WindowId) override { return std::nullopt; }
  std::optional<Rect> window_rect(WindowId) override { return std::nullopt; }
  bool activate(WindowId) override { return false; }
  bool same_program(WindowId, WindowId) override { return false; }
  bool inside(WindowId, WindowId) override { return false; }
  std::optional<std::string> process_path(std::uint32_t) override { return std::nullopt; }
  std::vector<MonitorInfo> monitors() override { return {}; }
  std::optional<Point> cursor_position() override { return std::nullopt; }
};

class NoAccessibility final : public Accessibility {
 public:
  bool available() override { return false; }
  std::unique_ptr<AccessibleElement> window_element(WindowId) override { return nullptr; }
  std::unique_ptr<AccessibleElement> focused_element() override { return nullptr; }
};

// Never destroyed: a hook thread may still wait in its loop when the process ends.
NoInputHooks& no_hooks = *new NoInputHooks;
NoKeyInjection no_injection;
NoClipboard no_clipboard;
NoWindowManager no_windows;
NoAccessibility no_accessibility;

ServiceSlot<InputHooks> hooks_slot{no_hooks};
ServiceSlot<KeyInjection> injection_slot{no_injection};
ServiceSlot<Clipboard> clipboard_slot{no_clipboard};
ServiceSlot<Clipboard> primary_selection_slot{no_clipboard};
ServiceSlot<WindowManager> windows_slot{no_windows};
ServiceSlot<Accessibility> accessibility_slot{no_accessibility};

}  // namespace

InputHooks& input_hooks() { return hooks_slot.get(); }
ScopedInputHooks::ScopedInputHooks(InputHooks& replacement) : ScopedService(hooks_slot, replacement) {}

KeyInjection& key_injection() { return injection_slot.get(); }
ScopedKeyInjection::ScopedKeyInjection(KeyInjection& replacement) : ScopedService(injection_slot, replacement) {}

Clipboard& clipboard() { return clipboard_slot.get(); }
ScopedClipboard::ScopedClipboard(Clipboard& replacement) : ScopedService(clipboard_slot, replacement) {}

Clipboard& primary_selection() { return primary_selection_slot.get(); }
ScopedPrimarySelection::ScopedPrimarySelection(Clipboard& replacement)
    : ScopedService(primary_selection_slot, replacement) {}

WindowManager& window_manager() { return windows_slot.get(); }
ScopedWindowManager::ScopedWindowManager(WindowManager& replacement) : ScopedService(windows_slot, replacement) {}

std::uint32_t this_process_id() { return static_cast<std::uint32_t>(::getpid()); }

Accessibility& accessibility() { return accessibility_slot.get(); }
ScopedAccessibility::ScopedAccessibility(Accessibility& replacement)
    : ScopedService(accessibility_slot, replacement) {}

}  // namespace tirnel::platform
