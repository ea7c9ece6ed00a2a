#include "platform_linux/atspi_bulk.h"

#include <memory>
#include <string_view>

#include "text/utf8.h"

namespace tirnel::platform_linux {
namespace {

constexpr int reply_timeout_ms = 5000;
constexpr const char* object_interface_prefix = "org.a11y.atspi.";
// Each object: itself, its program, its parent, its index, its child count, its
// interfaces, name, role, description and states.
constexpr std::string_view cache_signature = "a((so)(so)(so)iiassusau)";

struct MessageUnref {
  void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

struct PendingUnref {
  void operator()(DBusPendingCall* pending) const { dbus_pending_call_unref(pending); }
};
using Pending = std::unique_ptr<DBusPendingCall, PendingUnref>;

std::string string_at(DBusMessageIter* it) {
  const char* text = nullptr;
  dbus_message_iter_get_basic(it, &text);
  return text == nullptr ? std::string() : text::to_valid_utf8(text);
}

std::string object_path_of_reference(DBusMessageIter* reference) {
  DBusMessageIter parts;
  dbus_message_iter_recurse(reference, &parts);
  dbus_message_iter_next(&parts);  // the bus name
  const char* path = nullptr;
  dbus_message_iter_get_basic(&parts, &path);
  return path == nullptr ? std::string() : path;
}

CachedObject object_of(DBusMessageIter* fields, std::string& path) {
  CachedObject object;
  path = object_path_of_reference(fields);
  // Past the program, the parent, the index and the child count.
  for (int skipped = 0; skipped < 5; ++skipped) dbus_message_iter_next(fields);
  DBusMessageIter names;
  dbus_message_iter_recurse(fields, &names);
  while (dbus_message_iter_get_arg_type(&names) == DBUS_TYPE_STRING) {
    std::string name = string_at(&names);
    if (name.starts_with(object_interface_prefix)) object.interfaces.insert(name.substr(std::string_view(object_interface_prefix).size()));
    dbus_message_iter_next(&names);
  }
  dbus_message_iter_next(fields);
  object.name = string_at(fields);
  dbus_message_iter_next(fields);
  dbus_uint32_t role = 0;
  dbus_message_iter_get_basic(fields, &role);
  object.role = role;
  dbus_message_iter_next(fields);
  object.description = string_at(fields);
  dbus_message_iter_next(fields);
  DBusMessageIter words;
  dbus_message_iter_recurse(fields, &words);
  for (int shift = 0; shift < 64 && dbus_message_iter_get_arg_type(&words) == DBUS_TYPE_UINT32; shift += 32) {
    dbus_uint32_t word = 0;
    dbus_message_iter_get_basic(&words, &word);
    object.states |= static_cast<std::uint64_t>(word) << shift;
    dbus_message_iter_next(&words);
  }
  return object;
}

}  // namespace

std::unordered_map<std::string, CachedObject> read_object_cache(DBusConnection* bus, const char* bus_name) {
  std::unordered_map<std::string, CachedObject> objects;
  Message call(dbus_message_new_method_call(bus_name, "/org/a11y/atspi/cache", "org.a11y.atspi.Cache", "GetItems"));
  if (!call) return objects;
  Message reply(dbus_connection_send_with_reply_and_block(bus, call.get(), reply_timeout_ms, nullptr));
  if (!reply || dbus_message_get_type(reply.get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN ||
      dbus_message_get_signature(reply.get()) != cache_signature)
    return objects;
  DBusMessageIter top;
  DBusMessageIter items;
  dbus_message_iter_init(reply.get(), &top);
  dbus_message_iter_recurse(&top, &items);
  while (dbus_message_iter_get_arg_type(&items) == DBUS_TYPE_STRUCT) {
    DBusMessageIter fields;
    dbus_message_iter_recurse(&items, &fields);
    std::string path;
    CachedObject object = object_of(&fields, path);
    objects.emplace(std::move(path), std::move(object));
    dbus_message_iter_next(&items);
  }
  return objects;
}

std::vector<std::optional<platform::Rect>> read_screen_extents(DBusConnection* bus, const char* bus_name,
                                                     const std::vector<std::string>& paths) {
  std::vector<Pending> pending;
  pending.reserve(paths.size());
  const dbus_uint32_t screen = 0;
  for (const auto& path : paths) {
    DBusPendingCall* call = nullptr;
    Message message(dbus_message_new_method_call(bus_name, path.c_str(), "org.a11y.atspi.Component", "GetExtents"));
    if (message && dbus_message_append_args(message.get(), DBUS_TYPE_UINT32, &screen, DBUS_TYPE_INVALID))
      dbus_connection_send_with_reply(bus, message.get(), &call, reply_timeout_ms);
    pending.emplace_back(call);
  }
  std::vector<std::optional<platform::Rect>> extents;
  extents.reserve(paths.size());
  for (auto& call : pending) {
    std::optional<platform::Rect> rect;
    if (call) {
      dbus_pending_call_block(call.get());
      Message reply(dbus_pending_call_steal_reply(call.get()));
      DBusMessageIter top;
      if (reply && dbus_message_get_type(reply.get()) == DBUS_MESSAGE_TYPE_METHOD_RETURN &&
          std::string_view(dbus_message_get_signature(reply.get())) == "(iiii)" &&
          dbus_message_iter_init(reply.get(), &top)) {
        DBusMessageIter box;
        dbus_message_iter_recurse(&top, &box);
        dbus_int32_t v[4] = {};
        for (auto& value : v) {
          dbus_message_iter_get_basic(&box, &value);
          dbus_message_iter_next(&box);
        }
        rect = platform::Rect{v[0], v[1], v[0] + v[2], v[1] + v[3]};
      }
    }
    extents.push_back(rect);
  }
  return extents;
}

}  // namespace tirnel::platform_linux
