#include "platform_linux/desktop_entry_apps.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <fmt/format.h>

#include "platform_linux/glib_handles.h"

namespace tirnel::platform_linux {

std::vector<platform::InstalledApp> DesktopEntryApps::list() {
  std::vector<platform::InstalledApp> apps;
  GList* all = g_app_info_get_all();
  for (GList* item = all; item != nullptr; item = item->next) {
    auto* info = static_cast<GAppInfo*>(item->data);
    const char* id = g_app_info_get_id(info);
    const char* name = g_app_info_get_name(info);
    if (id != nullptr && name != nullptr && g_app_info_should_show(info)) apps.push_back({name, id});
  }
  g_list_free_full(all, g_object_unref);
  return apps;
}

runtime::Status DesktopEntryApps::launch(const std::string& app_id) {
  GObjectPtr<GDesktopAppInfo> info(g_desktop_app_info_new(app_id.c_str()));
  if (!info) return runtime::fail(fmt::format("No installed app is called {}.", app_id));
  GError* error = nullptr;
  if (!g_app_info_launch(G_APP_INFO(info.get()), nullptr, nullptr, &error)) {
    GErrorPtr owned(error);
    return runtime::fail(message_of(error, "The app could not be started."));
  }
  return {};
}

}  // namespace tirnel::platform_linux
