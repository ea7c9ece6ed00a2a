#include "platform_linux/status_notifier_item.h"

#include <gio/gio.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform_linux/glib_handles.h"
#include "runtime/log.h"

namespace tirnel::platform_linux {
namespace {

constexpr const char* item_path = "/StatusNotifierItem";
constexpr const char* menu_path = "/StatusNotifierItem/Menu";
constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
// A watcher that does not answer the registration within this is taken as absent.
constexpr int registration_timeout_ms = 5000;

constexpr const char* item_xml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// The icon as the protocol carries it: width, height and ARGB32 pixels in network byte order.
GVariant* pixmaps_of(const shell::Icon& icon) {
  std::vector<guint8> argb(icon.rgba.size());
  for (std::size_t at = 0; at + 3 < icon.rgba.size(); at += 4) {
    argb[at] = icon.rgba[at + 3];
    argb[at + 1] = icon.rgba[at];
    argb[at + 2] = icon.rgba[at + 1];
    argb[at + 3] = icon.rgba[at + 2];
  }
  GVariantBuilder pixmaps;
  g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
  g_variant_builder_add(&pixmaps, "(ii@ay)", icon.width, icon.height,
                        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1));
  return g_variant_builder_end(&pixmaps);
}

class Item : public StatusNotifierItem {
 public:
  Item(GDBusConnection* bus, shell::TrayConfig config, std::function<void(bool)> watched)
      : bus_(bus), config_(std::move(config)), watched_(std::move(watched)),
        pixmaps_(g_variant_ref_sink(pixmaps_of(config_.icon))), cancellable_(g_cancellable_new()) {}

  ~Item() override {
    // A registration under way answers after this object is gone; its callback sees the cancel.
    g_cancellable_cancel(cancellable_.get());
    if (watch_ != 0) g_bus_unwatch_name(watch_);
    for (DbusmenuMenuitem* entry : entries_) g_signal_handlers_disconnect_by_data(entry, this);
    menu_.reset();
    if (object_ != 0) g_dbus_connection_unregister_object(bus_.get(), object_);
    g_variant_unref(pixmaps_);
  }

  bool start() {
    GError* error = nullptr;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(item_xml, &error);
    if (node == nullptr) {
      GErrorPtr owned(error);
      runtime::log(fmt::format("shell: the tray's item interface: {}", message_of(error, "unknown error")));
      return false;
    }
    static const GDBusInterfaceVTable vtable{on_call, on_property, nullptr, {}};
    object_ = g_dbus_connection_register_object(bus_.get(), item_path, node->interfaces[0], &vtable, this, nullptr,
                                                &error);
    g_dbus_node_info_unref(node);
    if (object_ == 0) {
      GErrorPtr owned(error);
      runtime::log(fmt::format("shell: cannot export the tray icon: {}", message_of(error, "unknown error")));
      return false;
    }
    export_menu();
    watch_ = g_bus_watch_name_on_connection(bus_.get(), watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE, on_appeared,
                                            on_vanished, this, nullptr);
    return true;
  }

 private:
  void export_menu() {
    menu_.reset(dbusmenu_server_new(menu_path));
    DbusmenuMenuitem* root = dbusmenu_menuitem_new();
    for (const shell::TrayMenuItem& item : config_.menu) {
      DbusmenuMenuitem* entry = dbusmenu_menuitem_new();
      dbusmenu_menuitem_property_set(entry, DBUSMENU_MENUITEM_PROP_LABEL, item.text.c_str());
      dbusmenu_menuitem_property_set_bool(entry, DBUSMENU_MENUITEM_PROP_ENABLED, item.enabled);
      g_object_set_data_full(G_OBJECT(entry), "tirnel-id", g_strdup(item.id.c_str()), g_free);
      g_signal_connect(entry, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_entry), this);
      dbusmenu_menuitem_child_append(root, entry);
      entries_.push_back(entry);
      g_object_unref(entry);
    }
    dbusmenu_server_set_root(menu_.get(), root);
    g_object_unref(root);
  }

  static void on_entry(DbusmenuMenuitem* entry, guint, gpointer self) {
    auto* item = static_cast<Item*>(self);
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(entry), "tirnel-id"));
    if (item->config_.on_menu && id != nullptr) item->config_.on_menu(id);
  }

  static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant*,
                      GDBusMethodInvocation* invocation, gpointer self) {
    auto* item = static_cast<Item*>(self);
    // Answered first: what a click does may take a while (a new window), and the panel waits.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    using shell::TrayEvent;
    if (!item->config_.on_icon) return;
    if (g_strcmp0(method, "Activate") == 0) {
      item->config_.on_icon({TrayEvent::Kind::click, TrayEvent::Button::left, TrayEvent::ButtonState::up});
    } else if (g_strcmp0(method, "SecondaryActivate") == 0) {
      item->config_.on_icon({TrayEvent::Kind::click, TrayEvent::Button::middle, TrayEvent::ButtonState::up});
    }
    // The panel draws the menu itself, from the exported one; scrolling means nothing here.
  }

  static GVariant* on_property(GDBusConnection*, const char*, const char*, const char*, const char* name, GError**,
                               gpointer self) {
    auto* item = static_cast<Item*>(self);
    const std::string_view property = name;
    if (property == "Category") return g_variant_new_string("ApplicationStatus");
    if (property == "Id") return g_variant_new_string(item->config_.id.c_str());
    if (property == "Title") return g_variant_new_string(item->config_.tooltip.c_str());
    if (property == "Status") return g_variant_new_string("Active");
    if (property == "WindowId") return g_variant_new_int32(0);
    if (property == "IconName") return g_variant_new_string("");
    if (property == "IconPixmap") return g_variant_ref(item->pixmaps_);
    if (property == "ToolTip") {
      return g_variant_new("(s@a(iiay)ss)", "", g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                           item->config_.tooltip.c_str(), "");
    }
    if (property == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (property == "Menu") return g_variant_new_object_path(menu_path);
    return nullptr;
  }

  static void on_appeared(GDBusConnection* bus, const char*, const char* owner, gpointer self) {
    auto* item = static_cast<Item*>(self);
    g_dbus_connection_call(bus, owner, "/StatusNotifierWatcher", watcher_name, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", item_path), nullptr, G_DBUS_CALL_FLAGS_NONE, registration_timeout_ms,
                           item->cancellable_.get(), on_registered, self);
  }

  static void on_registered(GObject* bus, GAsyncResult* result, gpointer self) {
    GError* error = nullptr;
    GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    if (answer != nullptr) g_variant_unref(answer);
    GErrorPtr owned(error);
    if (error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
    auto* item = static_cast<Item*>(self);
    if (error != nullptr) {
      runtime::log(fmt::format("shell: the tray's watcher did not take the icon: {}", message_of(error, "")));
    }
    item->watched_(error == nullptr);
  }

  static void on_vanished(GDBusConnection*, const char*, gpointer self) { static_cast<Item*>(self)->watched_(false); }

  GObjectPtr<GDBusConnection> bus_;
  shell::TrayConfig config_;
  std::function<void(bool)> watched_;
  GVariant* pixmaps_;
  GObjectPtr<GCancellable> cancellable_;
  guint object_ = 0;
  guint watch_ = 0;
  GObjectPtr<DbusmenuServer> menu_;
  std::vector<DbusmenuMenuitem*> entries_;
};

}  // namespace

std::unique_ptr<StatusNotifierItem> make_status_notifier_item(shell::TrayConfig config,
                                                              std::function<void(bool)> watched) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    GErrorPtr owned(error);
    runtime::log(fmt::format("shell: no session bus for the tray icon: {}", message_of(error, "unknown error")));
    return nullptr;
  }
  auto item = std::make_unique<Item>(bus, std::move(config), std::move(watched));
  if (!item->start()) return nullptr;
  return item;
}

}  // namespace tirnel::platform_linux
