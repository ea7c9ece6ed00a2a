#include "platform_linux/indicator_tray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "platform_linux/glib_handles.h"

namespace tirnel::platform_linux {
namespace {

class Tray : public IndicatorTray {
 public:
  Tray(shell::TrayConfig config, std::filesystem::path folder)
      : config_(std::move(config)), folder_(std::move(folder)) {}
  ~Tray() override {
    // The menu's items point at this object.
    if (menu_ != nullptr) gtk_widget_destroy(menu_);
    indicator_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  shell::Status start() {
    const std::string icon_name = "tirnel-tray-" + config_.id;
    shell::Status written = write_icon(folder_ / (icon_name + ".png"));
    if (!written) return written;
    indicator_.reset(app_indicator_new_with_path(config_.id.c_str(), icon_name.c_str(),
                                                 APP_INDICATOR_CATEGORY_APPLICATION_STATUS, folder_.c_str()));
    app_indicator_set_title(indicator_.get(), config_.tooltip.c_str());
    menu_ = gtk_menu_new();
    for (const shell::TrayMenuItem& item : config_.menu) {
      GtkWidget* entry = gtk_menu_item_new_with_label(item.text.c_str());
      gtk_widget_set_sensitive(entry, item.enabled);
      g_object_set_data_full(G_OBJECT(entry), "tirnel-id", g_strdup(item.id.c_str()), g_free);
      g_signal_connect(entry, "activate", G_CALLBACK(on_activate), this);
      gtk_menu_shell_append(GTK_MENU_SHELL(menu_), entry);
    }
    gtk_widget_show_all(menu_);
    app_indicator_set_menu(indicator_.get(), GTK_MENU(menu_));
    app_indicator_set_status(indicator_.get(), APP_INDICATOR_STATUS_ACTIVE);
    return {};
  }

 private:
  static void on_activate(GtkMenuItem* entry, gpointer data) {
    auto* tray = static_cast<Tray*>(data);
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(entry), "tirnel-id"));
    if (tray->config_.on_menu && id != nullptr) tray->config_.on_menu(id);
  }

  shell::Status write_icon(const std::filesystem::path& path) const {
    const shell::Icon& icon = config_.icon;
    if (icon.width <= 0 || icon.height <= 0 ||
        icon.rgba.size() != static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4) {
      return runtime::fail("the tray icon's image is not a whole RGBA picture");
    }
    GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                          icon.height, icon.width * 4, nullptr, nullptr));
    GError* error = nullptr;
    if (!gdk_pixbuf_save(pixbuf.get(), path.c_str(), "png", &error, nullptr)) {
      GErrorPtr owned(error);
      return runtime::fail(fmt::format("cannot write the tray icon: {}", message_of(error, "unknown error")));
    }
    return {};
  }

  shell::TrayConfig config_;
  std::filesystem::path folder_;
  GObjectPtr<AppIndicator> indicator_;
  GtkWidget* menu_ = nullptr;
};

// A folder of the user's runtime folder that only this process uses.
shell::Result<std::filesystem::path> private_folder() {
  std::string pattern = (std::filesystem::path(g_get_user_runtime_dir()) / "tirnel-tray-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return runtime::fail(fmt::format("cannot create {}", pattern));
  return std::filesystem::path(pattern);
}

}  // namespace

shell::Result<std::unique_ptr<IndicatorTray>> make_indicator_tray(shell::TrayConfig config) {
  auto folder = private_folder();
  if (!folder) return runtime::fail(folder.take_error());
  auto tray = std::make_unique<Tray>(std::move(config), std::move(*folder));
  shell::Status started = tray->start();
  if (!started) return runtime::fail(started.error());
  return std::unique_ptr<IndicatorTray>(std::move(tray));
}

}  // namespace tirnel::platform_linux
