#include "platform_linux/tray_icon.h"

#include <gtk/gtk.h>

#include "platform_linux/glib_handles.h"
#include "platform_linux/status_notifier_item.h"

namespace tirnel::platform_linux {
namespace {

// GtkStatusIcon is the one XEmbed tray icon GTK 3 has; it is deprecated in favour of the
// StatusNotifier item, which is what it stands in for here.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

class Tray : public TrayIcon {
 public:
  explicit Tray(shell::TrayConfig config) : config_(std::move(config)) {}
  ~Tray() override {
    // Members are destroyed in reverse order, so without this line fallback_ would go before the
    // item whose callback captures this object and uses it.
    item_.reset();
    if (fallback_ != nullptr) g_signal_handlers_disconnect_by_data(fallback_.get(), this);
    // The menu's items point at this object.
    if (menu_ != nullptr) gtk_widget_destroy(menu_);
  }

  void start() {
    item_ = make_status_notifier_item(config_, [this](bool watched) { show_fallback(!watched); });
    // Without a session bus there is no item to report anything, so the fallback is shown from
    // here.
    if (item_ == nullptr) show_fallback(true);
  }

 private:
  void show_fallback(bool shown) {
    if (fallback_ == nullptr) {
      if (!shown) return;
      create_fallback();
    }
    gtk_status_icon_set_visible(fallback_.get(), shown);
  }

  void create_fallback() {
    const shell::Icon& icon = config_.icon;
    GBytes* pixels = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    // Each row is width * 4 bytes, 128 for an icon 32 pixels wide. The picture takes its own
    // reference to the bytes, so ours is dropped right after.
    GObjectPtr<GdkPixbuf> picture(
        gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4));
    g_bytes_unref(pixels);
    fallback_.reset(gtk_status_icon_new_from_pixbuf(picture.get()));
    gtk_status_icon_set_title(fallback_.get(), config_.tooltip.c_str());
    gtk_status_icon_set_tooltip_text(fallback_.get(), config_.tooltip.c_str());
    g_signal_connect(fallback_.get(), "button-release-event", G_CALLBACK(on_release), this);
    g_signal_connect(fallback_.get(), "popup-menu", G_CALLBACK(on_popup), this);
    menu_ = gtk_menu_new();
    for (const shell::TrayMenuItem& item : config_.menu) {
      GtkWidget* entry = gtk_menu_item_new_with_label(item.text.c_str());
      gtk_widget_set_sensitive(entry, item.enabled);
      g_object_set_data_full(G_OBJECT(entry), "tirnel-id", g_strdup(item.id.c_str()), g_free);
      g_signal_connect(entry, "activate", G_CALLBACK(on_entry), this);
      gtk_menu_shell_append(GTK_MENU_SHELL(menu_), entry);
    }
    gtk_widget_show_all(menu_);
  }

  static gboolean on_release(GtkStatusIcon*, GdkEventButton* event, gpointer self) {
    auto* tray = static_cast<Tray*>(self);
    using shell::TrayEvent;
    // X numbers the left, middle and right buttons 1 to 3; the side buttons mean nothing here.
    if (event->button < 1 || event->button > 3 || !tray->config_.on_icon) return FALSE;
    constexpr TrayEvent::Button buttons[] = {TrayEvent::Button::left, TrayEvent::Button::middle,
                                             TrayEvent::Button::right};
    // Only the release is connected, so a click is reported once, as up. Button 3 reads index 2,
    // the right one.
    tray->config_.on_icon({TrayEvent::Kind::click, buttons[event->button - 1], TrayEvent::ButtonState::up});
    return FALSE;
  }

  static void on_popup(GtkStatusIcon*, guint, guint, gpointer self) {
    // A null event makes GTK use the one being handled.
    gtk_menu_popup_at_pointer(GTK_MENU(static_cast<Tray*>(self)->menu_), nullptr);
  }

  static void on_entry(GtkMenuItem* entry, gpointer self) {
    auto* tray = static_cast<Tray*>(self);
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(entry), "tirnel-id"));
    if (tray->config_.on_menu && id != nullptr) tray->config_.on_menu(id);
  }

  shell::TrayConfig config_;
  std::unique_ptr<StatusNotifierItem> item_;
  GObjectPtr<GtkStatusIcon> fallback_;
  GtkWidget* menu_ = nullptr;
};

G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace

shell::Result<std::unique_ptr<TrayIcon>> make_tray_icon(shell::TrayConfig config) {
  const shell::Icon& icon = config.icon;
  // The signs are tested first, since a negative size would turn huge as std::size_t. Widening
  // before the product keeps it from overflowing int: a 32 x 32 icon needs 4096 bytes.
  if (icon.width <= 0 || icon.height <= 0 ||
      icon.rgba.size() != static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4) {
    return runtime::fail("the tray icon's image is not a whole RGBA picture");
  }
  auto tray = std::make_unique<Tray>(std::move(config));
  tray->start();
  return std::unique_ptr<TrayIcon>(std::move(tray));
}

}  // namespace tirnel::platform_linux
