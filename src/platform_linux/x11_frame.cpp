#include "platform_linux/x11_frame.h"

#include <gdk/gdkx.h>

namespace tirnel::platform_linux {

void ask_for_dark_frame(GdkWindow* window) {
  static char dark[] = "dark";
  if (window != nullptr && GDK_IS_X11_WINDOW(window)) gdk_x11_window_set_theme_variant(window, dark);
}

}  // namespace tirnel::platform_linux
