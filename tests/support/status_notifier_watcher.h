#pragma once
// A StatusNotifier watcher of a test's own on the session bus: the part of a desktop's
// panel that tray icons register with. It records the items, clicks them and reads their
// menus (dbusmenu) and clicks their entries as a panel would. Runs on the default main context,
// which the test iterates (pump).

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tirnel::testing {

// Iterates the default main context until `done` holds or `patience` has passed.
inline bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Wakes the iteration at least every 20 ms, so the deadline is seen.
    bool ticked = false;
    guint tick = g_timeout_add(
        20,
        [](gpointer flag) -> gboolean {
          *static_cast<bool*>(flag) = true;
          return G_SOURCE_REMOVE;
        },
        &ticked);
    g_main_context_iteration(nullptr, TRUE);
    if (!ticked) g_source_remove(tick);
  }
  return true;
}

struct TrayMenuEntry {
  int id = 0;
  std::string label;
};

class StatusNotifierWatcher {
 public:
  StatusNotifierWatcher() {
    GError* error = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus_ == nullptr) throw std::runtime_error(error->message);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(interface_xml, nullptr);
    static const GDBusInterfaceVTable vtable{on_call, on_property, nullptr, {}};
    object_ = g_dbus_connection_register_object(bus_, "/StatusNotifierWatcher", node->interfaces[0], &vtable, this,
                                                nullptr, &error);
    g_dbus_node_info_unref(node);
    if (object_ == 0) throw std::runtime_error(error->message);
    name_ = g_bus_own_name_on_connection(
        bus_, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const char*, gpointer data) { static_cast<StatusNotifierWatcher*>(data)->owned_ = true; },
        nullptr, this, nullptr);
  }
  ~StatusNotifierWatcher() {
    g_bus_unown_name(name_);
    g_dbus_connection_unregister_object(bus_, object_);
    g_object_unref(bus_);
  }

  bool owned() const { return owned_; }
  bool has_item() const { return !service_.empty(); }
  // The bus name of the item registered last: a program started again registers anew.
  const std::string& item() const { return service_; }

  // A string property of the item (Title, IconName) or its Menu path.
  std::string item_property(const char* name) {
    GVariant* answer = call(service_, path_, "org.freedesktop.DBus.Properties", "Get",
                            g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
    GVariant* value = nullptr;
    g_variant_get(answer, "(v)", &value);
    std::string text = g_variant_get_string(value, nullptr);
    g_variant_unref(value);
    g_variant_unref(answer);
    return text;
  }

  std::vector<TrayMenuEntry> menu() {
    GVariant* answer = call(service_, item_property("Menu"), "com.canonical.dbusmenu", "GetLayout",
                            g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    GVariant* root = g_variant_get_child_value(answer, 1);
    GVariant* children = g_variant_get_child_value(root, 2);
    std::vector<TrayMenuEntry> entries;
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
      GVariant* boxed = g_variant_get_child_value(children, i);
      GVariant* child = g_variant_get_variant(boxed);
      TrayMenuEntry entry;
      GVariant* properties = nullptr;
      g_variant_get(child, "(i@a{sv}@av)", &entry.id, &properties, nullptr);
      const char* label = nullptr;
      if (g_variant_lookup(properties, "label", "&s", &label)) entry.label = label;
      entries.push_back(entry);
      g_variant_unref(properties);
      g_variant_unref(child);
      g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(root);
    g_variant_unref(answer);
    return entries;
  }

  // What a panel sends when the user clicks the icon with the left button.
  void activate() {
    g_variant_unref(
        call(service_, path_, "org.kde.StatusNotifierItem", "Activate", g_variant_new("(ii)", 0, 0)));
  }

  // What a panel sends when the user picks the entry.
  void click(int entry_id) {
    g_variant_unref(call(service_, item_property("Menu"), "com.canonical.dbusmenu", "Event",
                         g_variant_new("(isvu)", entry_id, "clicked", g_variant_new_int32(0), 0u)));
  }

 private:
  GVariant* call(const std::string& service, const std::string& path, const char* interface, const char* method,
                 GVariant* args) {
    GError* error = nullptr;
    GVariant* answer = g_dbus_connection_call_sync(bus_, service.c_str(), path.c_str(), interface, method, args,
                                                   nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (answer == nullptr) throw std::runtime_error(error->message);
    return answer;
  }

  static void on_call(GDBusConnection*, const char* sender, const char*, const char*, const char* method,
                      GVariant* args, GDBusMethodInvocation* invocation, gpointer data) {
    auto* watcher = static_cast<StatusNotifierWatcher*>(data);
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
      const char* item = nullptr;
      g_variant_get(args, "(&s)", &item);
      // Items name either their object path (on the sender's connection) or a bus name.
      const bool is_path = item[0] == '/';
      watcher->service_ = is_path ? sender : item;
      watcher->path_ = is_path ? item : "/StatusNotifierItem";
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  static GVariant* on_property(GDBusConnection*, const char*, const char*, const char*, const char* name, GError**,
                               gpointer data) {
    auto* watcher = static_cast<StatusNotifierWatcher*>(data);
    if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
    if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
    std::vector<std::string> items;
    if (watcher->has_item()) items.push_back(watcher->service_ + watcher->path_);
    std::vector<const char*> texts;
    for (const std::string& item : items) texts.push_back(item.c_str());
    return g_variant_new_strv(texts.data(), static_cast<gssize>(texts.size()));
  }

  static constexpr const char* interface_xml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

  GDBusConnection* bus_ = nullptr;
  guint object_ = 0;
  guint name_ = 0;
  bool owned_ = false;
  std::string service_;
  std::string path_;
};

}  // namespace tirnel::testing
