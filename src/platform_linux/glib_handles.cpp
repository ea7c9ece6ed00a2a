#include "platform_linux/glib_handles.h"

namespace tirnel::platform_linux {

void post_to_main(std::function<void()> job) {
  auto* owned = new std::function<void()>(std::move(job));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      owned, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace tirnel::platform_linux
