#include "platform_linux/gio_scheme_handlers.h"

#include <gio/gio.h>

#include <string>

namespace tirnel::platform_linux {

bool GioSchemeHandlers::has_handler(std::string_view scheme) {
  const std::string name(scheme);
  GAppInfo* app = g_app_info_get_default_for_uri_scheme(name.c_str());
  if (app == nullptr) return false;
  g_object_unref(app);
  return true;
}

}  // namespace tirnel::platform_linux
