#pragma once
// The Linux backends of the desktop services (input hooks, injection, clipboard and primary
// selection, windows), installed as the process's services for the life of this object. On a
// Wayland session they reach only programs that run under XWayland.

#include "platform/clipboard.h"
#include "platform/input_hooks.h"
#include "platform/key_injection.h"
#include "platform/window_manager.h"
#include "platform_linux/gtk_clipboard.h"
#include "platform_linux/x11_window_manager.h"
#include "platform_linux/xinput_hooks.h"
#include "platform_linux/xtest_injection.h"

namespace tirnel::platform_linux {

class DesktopInput {
 public:
  DesktopInput() = default;

 private:
  XInputHooks hooks_;
  platform::ScopedInputHooks use_hooks_{hooks_};
  XTestInjection injection_;
  platform::ScopedKeyInjection use_injection_{injection_};
  GtkClipboard clipboard_;
  platform::ScopedClipboard use_clipboard_{clipboard_};
  GtkClipboard primary_selection_{GtkClipboard::Selection::primary};
  platform::ScopedPrimarySelection use_primary_selection_{primary_selection_};
  X11WindowManager windows_;
  platform::ScopedWindowManager use_windows_{windows_};
};

}  // namespace tirnel::platform_linux
