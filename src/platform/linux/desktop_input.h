#pragma once
// The Linux backends of the desktop services (input hooks, injection, clipboard, windows),
// installed as the process's services for the life of this object. On a Wayland session
// they reach only programs that run under XWayland.

#include "platform/clipboard.h"
#include "platform/input_hooks.h"
#include "platform/key_injection.h"
#include "platform/linux/gtk_clipboard.h"
#include "platform/linux/x11_window_manager.h"
#include "platform/linux/xinput_hooks.h"
#include "platform/linux/xtest_injection.h"
#include "platform/window_manager.h"

namespace tirnel::platform {

class DesktopInput {
 public:
  DesktopInput() = default;

 private:
  XInputHooks hooks_;
  ScopedInputHooks use_hooks_{hooks_};
  XTestInjection injection_;
  ScopedKeyInjection use_injection_{injection_};
  GtkClipboard clipboard_;
  ScopedClipboard use_clipboard_{clipboard_};
  X11WindowManager windows_;
  ScopedWindowManager use_windows_{windows_};
};

}  // namespace tirnel::platform
