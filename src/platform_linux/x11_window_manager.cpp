/*
 * Answers questions about other programs' windows, the monitors and the pointer over a single X
 * connection, and asks the window manager to activate, close or restore a window. Except for
 * process_path, which reads /proc, the calls from outside lock mutex_ first and give an empty or
 * false answer when no display could be opened; facts_of and send_to_window_manager run under
 * their caller's lock. Questions about several windows go through XCB on Xlib's own connection,
 * all sent before the first reply is read, so a long window list costs little waiting. XCB errors
 * are swallowed where the reply is taken, while Xlib errors go to the handler held in
 * vanished_windows_.
 */
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/Xresource.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/Xrandr.h>
#include <X11/Xlib-xcb.h>
#include <xcb/res.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

// Xlib names the X protocol's status type Status, as the program names its results.
#undef Status

#include "platform_linux/x11_window_manager.h"

namespace tirnel::platform_linux {
namespace {

// One property as the server gave it; freed with it.
struct RawProperty {
  int format = 0;  // bits per item: 8, 16 or 32 (as longs)
  unsigned long count = 0;
  unsigned char* data = nullptr;
  RawProperty() = default;
  // A copy would hold the same data pointer and free it a second time.
  RawProperty(const RawProperty&) = delete;
  RawProperty& operator=(const RawProperty&) = delete;
  ~RawProperty() {
    if (data != nullptr) XFree(data);
  }
};

// False when the window has no such property of that type.
bool read_property(Display* display, Window window, const char* name, Atom type, long max_length, RawProperty& out) {
  Atom actual = None;
  unsigned long after = 0;
  // The length is counted in 32-bit units whatever the format, and what lies beyond it is left
  // unread: the remainder reported in after is ignored.
  return XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, max_length, False, type, &actual,
                            &out.format, &out.count, &after, &out.data) == Success &&
         out.data != nullptr;
}

// The property's 32-bit items as longs, or nothing.
std::optional<std::vector<unsigned long>> long_property(Display* display, Window window, const char* name, Atom type) {
  RawProperty property;
  // A property of another type can come back with its own format and no items, so format and count
  // are checked as well. Callers may therefore use front() on the result without testing for
  // emptiness. At most 1024 items are read.
  if (!read_property(display, window, name, type, 1024, property) || property.format != 32 || property.count == 0) {
    return std::nullopt;
  }
  // Xlib widens 32-bit items to C longs, 8 bytes each on 64-bit Linux, so reading them as 32-bit
  // integers would give wrong values. The XCB replies further down are packed in 4 bytes instead.
  const auto* values = reinterpret_cast<const unsigned long*>(property.data);
  return std::vector<unsigned long>(values, values + property.count);
}

// XCB allocates replies with malloc, so they are released with free and not delete.
template <class Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

// The answer to a request, none when the server answered with an error (the window is gone):
// taken here, the error never reaches the connection's error handler.
template <class Reply, class Cookie>
ReplyPtr<Reply> answer(Reply* (*read)(xcb_connection_t*, Cookie, xcb_generic_error_t**), xcb_connection_t* connection,
                       Cookie cookie) {
  xcb_generic_error_t* error = nullptr;
  Reply* reply = read(connection, cookie, &error);
  // The error stays null when the request succeeded, and freeing null does nothing.
  std::free(error);
  return ReplyPtr<Reply>(reply, &std::free);
}

// The property's 8-bit text; empty when there is none.
std::string reply_text(xcb_connection_t* connection, xcb_get_property_cookie_t cookie) {
  auto reply = answer(xcb_get_property_reply, connection, cookie);
  // A missing property answers with format 0, so it ends here too. The value has no terminating
  // zero, which is why the string is built from its length.
  if (!reply || reply->format != 8) return {};
  return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                     static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

// A WM_NAME in whichever encoding the program set it, as UTF-8: Latin-1 (STRING), or the
// compound text that xterm sets for a title beyond Latin-1; empty when there is none.
std::string name_text(Display* display, xcb_connection_t* connection, xcb_get_property_cookie_t cookie) {
  auto reply = answer(xcb_get_property_reply, connection, cookie);
  if (!reply || reply->format != 8 || xcb_get_property_value_length(reply.get()) <= 0) return {};
  // The text property borrows the bytes inside the reply, so the reply has to stay alive until the
  // conversion is done, and the value must not be freed separately.
  XTextProperty property{static_cast<unsigned char*>(xcb_get_property_value(reply.get())), reply->type, 8,
                         static_cast<unsigned long>(xcb_get_property_value_length(reply.get()))};
  char** list = nullptr;
  int count = 0;
  std::string text;
  // A positive result counts characters that could not be converted and still comes with a usable
  // list; negative results are failures. Comparing for equality with Success would drop such
  // partly converted titles.
  if (Xutf8TextPropertyToTextList(display, &property, &list, &count) >= Success && list != nullptr) {
    // A property may hold several strings separated by zero bytes; they are joined with nothing
    // between them.
    for (int i = 0; i < count; ++i) text += list[i];
    XFreeStringList(list);
  }
  return text;
}

// The X client a window's id belongs to and that client's process, as the X-Resource
// extension answered of them (each only where the request asked for it).
struct Client {
  std::optional<std::uint32_t> base;
  std::optional<std::uint32_t> process_id;
};

// Goes through the identifiers in one reply; the mask of each tells which kind it is. A failed
// request leaves both fields unset.
Client client_in(xcb_connection_t* connection, xcb_res_query_client_ids_cookie_t cookie) {
  Client client;
  auto reply = answer(xcb_res_query_client_ids_reply, connection, cookie);
  if (!reply) return client;
  for (auto ids = xcb_res_query_client_ids_ids_iterator(reply.get()); ids.rem > 0; xcb_res_client_id_value_next(&ids)) {
    const std::uint32_t mask = ids.data->spec.mask;
    if ((mask & XCB_RES_CLIENT_ID_MASK_CLIENT_XID) != 0) client.base = ids.data->spec.client;
    // A process id is one 32-bit item, so the length is checked before the value is read. A zero
    // is taken as unknown and leaves the field unset.
    if ((mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) != 0 && xcb_res_client_id_value_value_length(ids.data) == 1) {
      if (const std::uint32_t pid = *xcb_res_client_id_value_value(ids.data); pid > 0) client.process_id = pid;
    }
  }
  return client;
}

// The clients of `windows`, asked in one round trip.
std::vector<Client> clients_of(xcb_connection_t* connection, const std::vector<unsigned long>& windows) {
  std::vector<xcb_res_query_client_ids_cookie_t> asked;
  for (unsigned long window : windows) {
    const xcb_res_client_id_spec_t spec{static_cast<std::uint32_t>(window),
                                        XCB_RES_CLIENT_ID_MASK_CLIENT_XID | XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    asked.push_back(xcb_res_query_client_ids(connection, 1, &spec));
  }
  std::vector<Client> clients;
  // Replies are read in the order of the requests, so clients[i] belongs to windows[i];
  // same_program relies on this.
  for (const xcb_res_query_client_ids_cookie_t& cookie : asked) clients.push_back(client_in(connection, cookie));
  return clients;
}

// The desktop's scale as X11 desktops publish it: the Xft.dpi resource against 96 dots per inch.
double desktop_scale(Display* display) {
  // Xlib fetched this string when the display was opened and owns it: it is not freed here, and a
  // later change of the resource does not show on this connection.
  const char* resources = XResourceManagerString(display);
  if (resources == nullptr) return 1.0;
  XrmInitialize();
  XrmDatabase database = XrmGetStringDatabase(resources);
  char* type = nullptr;
  XrmValue value{};
  double scale = 1.0;
  if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr != nullptr) {
    // The value points into the database, so it is parsed before the database is destroyed. Text
    // that is no number parses as 0 and falls outside the range below.
    const double dpi = std::strtod(value.addr, nullptr);
    // Accepts scales from 0.5 to 5: 144 gives 1.5, while 20 or 1000 leaves 1.0.
    if (dpi >= 48 && dpi <= 480) scale = dpi / 96.0;
  }
  XrmDestroyDatabase(database);
  return scale;
}

}  // namespace

// Other programs' windows come and go between any two requests, so an error on this
// connection only means "gone", and each call already answers it as such: Xlib's default
// handler would end the whole program instead.
X11WindowManager::X11WindowManager() : display_(XOpenDisplay(nullptr)) {
  if (display_ != nullptr) vanished_windows_.emplace(display_, [](unsigned char) {});
}

X11WindowManager::~X11WindowManager() {
  if (display_ == nullptr) return;
  // The handler was set up with display_, so it goes before the display is closed.
  vanished_windows_.reset();
  XCloseDisplay(display_);
}

std::optional<platform::WindowId> X11WindowManager::foreground_window() {
  std::lock_guard lock(mutex_);
  if (display_ == nullptr) return std::nullopt;
  auto active = long_property(display_, DefaultRootWindow(display_), "_NET_ACTIVE_WINDOW", XA_WINDOW);
  if (!active || active->front() == 0) return std::nullopt;
  // A window manager may leave the property on a window that is gone when nothing else
  // takes the focus.
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display_, active->front(), &attributes)) return std::nullopt;
  return active->front();
}

std::vector<platform::TopWindow> X11WindowManager::top_level_windows() {
  std::lock_guard lock(mutex_);
  if (display_ == nullptr) return {};
  auto stacked = long_property(display_, DefaultRootWindow(display_), "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
  if (!stacked) return {};
  // The list runs from the bottom of the stack to the top.
  const std::vector<unsigned long> front_first(stacked->rbegin(), stacked->rend());
  // facts[i] describes front_first[i]; the loop below pairs them by index.
  std::vector<WindowFacts> facts = facts_of(front_first);
  std::vector<platform::TopWindow> windows;
  for (std::size_t i = 0; i < front_first.size(); ++i) {
    WindowFacts& window = facts[i];
    if (!window.exists) continue;  // gone meanwhile
    // A minimized window is often unmapped and so not viewable, but it still counts as shown to
    // the user.
    windows.push_back({front_first[i], window.viewable || window.minimized, std::move(window.title), window.process_id,
                       window.minimized});
  }
  return windows;
}

// Sends six requests for each window and then collects the answers, so 50 windows mean 300
// requests in flight and not 300 separate waits. The result has one entry per window in the given
// order, also for windows that are gone. The caller holds mutex_.
std::vector<X11WindowManager::WindowFacts> X11WindowManager::facts_of(const std::vector<unsigned long>& windows) {
  xcb_connection_t* connection = XGetXCBConnection(display_);
  // The atoms are looked up before the batch, since a lookup that Xlib has not cached waits for
  // the server.
  const xcb_atom_t state = XInternAtom(display_, "_NET_WM_STATE", False);
  const xcb_atom_t hidden = XInternAtom(display_, "_NET_WM_STATE_HIDDEN", False);
  const xcb_atom_t net_name = XInternAtom(display_, "_NET_WM_NAME", False);
  const xcb_atom_t utf8 = XInternAtom(display_, "UTF8_STRING", False);
  const xcb_atom_t net_pid = XInternAtom(display_, "_NET_WM_PID", False);
  struct Asked {
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_property_cookie_t state, net_name, name, net_pid;
    xcb_res_query_client_ids_cookie_t client;
  };
  std::vector<Asked> asked;
  asked.reserve(windows.size());
  for (unsigned long window : windows) {
    const auto id = static_cast<xcb_window_t>(window);
    const xcb_res_client_id_spec_t spec{id, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    asked.push_back({xcb_get_window_attributes(connection, id),
                     xcb_get_property(connection, 0, id, state, XCB_ATOM_ATOM, 0, 1024),
                     xcb_get_property(connection, 0, id, net_name, utf8, 0, 4096),
                     xcb_get_property(connection, 0, id, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096),
                     xcb_get_property(connection, 0, id, net_pid, XCB_ATOM_CARDINAL, 0, 1),
                     xcb_res_query_client_ids(connection, 1, &spec)});
  }
  std::vector<WindowFacts> facts(windows.size());
  // Each cookie is redeemed even when the window turns out to be gone: an answer nobody collects
  // would stay queued in the connection. Hence there is no early continue here.
  for (std::size_t i = 0; i < asked.size(); ++i) {
    WindowFacts& window = facts[i];
    auto attributes = answer(xcb_get_window_attributes_reply, connection, asked[i].attributes);
    window.exists = attributes != nullptr;
    window.viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    if (auto states = answer(xcb_get_property_reply, connection, asked[i].state); states && states->format == 32) {
      const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(states.get()));
      // The length is in bytes and an atom takes 4: 12 bytes are 3 atoms.
      const auto* end = atoms + xcb_get_property_value_length(states.get()) / 4;
      window.minimized = std::find(atoms, end, hidden) != end;
    }
    window.title = reply_text(connection, asked[i].net_name);
    // Read even when _NET_WM_NAME already gave a title, because its reply has to be collected.
    std::string plain_name = name_text(display_, connection, asked[i].name);
    if (window.title.empty()) window.title = std::move(plain_name);
    // The server names a window's client even when the program sets no _NET_WM_PID.
    window.process_id = client_in(connection, asked[i].client).process_id;
    // The id the program wrote about itself is a fallback: it is used when the server named no
    // process.
    if (auto pid = answer(xcb_get_property_reply, connection, asked[i].net_pid);
        pid && pid->format == 32 && xcb_get_property_value_length(pid.get()) >= 4 && !window.process_id) {
      const std::uint32_t value = *static_cast<const std::uint32_t*>(xcb_get_property_value(pid.get()));
      if (value > 0) window.process_id = value;
    }
  }
  return facts;
}

bool X11WindowManager::is_minimized(platform::WindowId window) {
  std::lock_guard lock(mutex_);
  return display_ != nullptr && facts_of({window}).front().minimized;
}

void X11WindowManager::restore(platform::WindowId window) {
  std::lock_guard lock(mutex_);
  if (display_ == nullptr) return;
  // Mapping an iconic window asks the window manager to show it again.
  XMapWindow(display_, window);
  // Sends the request out and waits until the server has handled it, so an error for a vanished
  // window arrives during this call.
  XSync(display_, False);
}

bool X11WindowManager::post_close(platform::WindowId window) {
  std::lock_guard lock(mutex_);
  // This message carries the time first and the source second, where 2 stands for a direct user
  // action. True means the request was sent, not that the window closed: the program may still ask
  // the user or refuse.
  return display_ != nullptr && send_to_window_manager(window, "_NET_CLOSE_WINDOW", CurrentTime, 2);
}

std::string X11WindowManager::window_title(platform::WindowId window) {
  std::lock_guard lock(mutex_);
  if (display_ == nullptr) return {};
  return facts_of({window}).front().title;
}

// What first and second mean depends on the message: closing passes time and source, activating
// passes source and time. The remaining data items stay zero. The caller holds mutex_.
bool X11WindowManager::send_to_window_manager(unsigned long window, const char* message, long first, long second) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, message, False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = first;
  event.xclient.data.l[1] = second;
  // The event goes to the root window with the masks a window manager listens on there, and names
  // its target in the window field. Sent to the target itself, it would miss the window manager.
  const int sent = XSendEvent(display_, DefaultRootWindow(display_), False,
                              SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XSync(display_, False);
  return sent != 0;
}

std::string X11WindowManager::window_class(platform::WindowId window) {
  std::lock_guard lock(mutex_);
  if (display_ == nullptr) return {};
  XClassHint hint{};
  if (!XGetClassHint(display_, window, &hint)) return {};
  // Both strings are allocated by Xlib, so the class is copied before they are freed.
  std::string name = hint.res_class ? hint.res_class : "";
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return name;
}

bool X11WindowManager::is_panel(platform::WindowId window) {
  std::lock_guard lock(mutex_);
  if (display_ == nullptr) return false;
  const auto types = long_property(display_, window, "_NET_WM_WINDOW_TYPE", XA_ATOM);
  if (!types) return false;
  const Atom dock = XInternAtom(display_, "_NET_WM_WINDOW_TYPE_DOCK", False);
  // A window may list several types in order of preference; a dock anywhere in the list counts.
  return std::find(types->begin(), types->end(), dock) != types->end();
}

std::optional<std::uint32_t> X11WindowManager::window_process_id(platform::WindowId window) {
  std::lock_guard lock(mutex_);
  if (display_ == nullptr) return std::nullopt;
  // The server names the client a window's id belongs to even after the window is gone.
  const WindowFacts facts = facts_of({window}).front();
  if (!facts.exists) return std::nullopt;
  return facts.process_id;
}

std::optional<platform::Rect> X11WindowManager::window_rect(platform::WindowId window) {
  std::lock_guard lock(mutex_);
  if (display_ == nullptr) return std::nullopt;
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display_, window, &attributes)) return std::nullopt;
  int x = 0, y = 0;
  Window child = 0;
  // The attributes give a position relative to the parent, which is usually the window manager's
  // frame, so the window's own corner is translated to root coordinates. Right and bottom are
  // exclusive: x 100 and width 800 give 900. The frame is not included.
  XTranslateCoordinates(display_, window, attributes.root, 0, 0, &x, &y, &child);
  return platform::Rect{x, y, x + attributes.width, y + attributes.height};
}

bool X11WindowManager::activate(platform::WindowId window) {
  std::lock_guard lock(mutex_);
  if (display_ == nullptr) return false;
  return send_to_window_manager(window, "_NET_ACTIVE_WINDOW", 1 /* from an application */, CurrentTime);
}

bool X11WindowManager::same_program(platform::WindowId first, platform::WindowId second) {
  std::lock_guard lock(mutex_);
  if (display_ == nullptr || first == 0 || second == 0) return false;
  const std::vector<Client> clients = clients_of(XGetXCBConnection(display_), {first, second});
  const Client& one = clients[0];
  const Client& other = clients[1];
  // Two unset values compare equal, so the first is tested for presence; otherwise two windows
  // with unknown clients would count as one program.
  if (one.base && one.base == other.base) return true;
  // One process can open several connections, each with its own client id, so equal process ids
  // also count.
  return one.process_id && one.process_id == other.process_id;
}

bool X11WindowManager::inside(platform::WindowId window, platform::WindowId top) {
  std::lock_guard lock(mutex_);
  if (display_ == nullptr || window == 0 || top == 0) return false;
  xcb_connection_t* connection = XGetXCBConnection(display_);
  // Window trees are a few levels deep; the bound ends the walk whatever the server answers.
  for (int depth = 0; depth < 64; ++depth) {
    // A window counts as inside itself. From there the walk goes up parent by parent.
    if (window == top) return true;
    auto tree = answer(xcb_query_tree_reply, connection, xcb_query_tree(connection, static_cast<xcb_window_t>(window)));
    // Stops below the root, so a window is not reported as inside the root window.
    if (!tree || tree->parent == XCB_NONE || tree->parent == tree->root) return false;
    window = tree->parent;
  }
  return false;
}

std::optional<std::string> X11WindowManager::process_path(std::uint32_t process_id) {
  std::error_code error;
  // Needs no display and so no lock. The link cannot be read when the process has ended or belongs
  // to another user without permission, and the answer is then empty. For a program file deleted
  // while running, the kernel appends a note to the path.
  auto path = std::filesystem::read_symlink("/proc/" + std::to_string(process_id) + "/exe", error);
  if (error) return std::nullopt;
  return path.string();
}

std::vector<platform::MonitorInfo> X11WindowManager::monitors() {
  std::lock_guard lock(mutex_);
  if (display_ == nullptr) return {};
  const Window root = DefaultRootWindow(display_);
  std::vector<platform::Rect> areas;
  int count = 0;
  // True asks for the active monitors alone.
  if (XRRMonitorInfo* found = XRRGetMonitors(display_, root, True, &count)) {
    for (int i = 0; i < count; ++i) {
      areas.push_back(platform::Rect{found[i].x, found[i].y, found[i].x + found[i].width, found[i].y + found[i].height});
    }
    XRRFreeMonitors(found);
  }
  // Without a monitor list the whole screen serves as one monitor, so the result is never empty
  // while a display is open.
  if (areas.empty()) {
    const int screen = DefaultScreen(display_);
    areas.push_back(platform::Rect{0, 0, DisplayWidth(display_, screen), DisplayHeight(display_, screen)});
  }
  // The window manager gives one work area for the whole screen: each monitor gets its share.
  std::optional<platform::Rect> work;
  // The property holds x, y, width and height for each desktop in turn; the first desktop's four
  // are used.
  if (auto workarea = long_property(display_, root, "_NET_WORKAREA", XA_CARDINAL); workarea && workarea->size() >= 4) {
    const auto& w = *workarea;
    work = platform::Rect{static_cast<int>(w[0]), static_cast<int>(w[1]), static_cast<int>(w[0] + w[2]),
                static_cast<int>(w[1] + w[3])};
  }
  const double scale = desktop_scale(display_);
  std::vector<platform::MonitorInfo> monitors;
  for (const platform::Rect& area : areas) {
    platform::Rect part = area;
    if (work) {
      // Intersects the monitor with the work area: a monitor from 1920,0 to 3840,1080 and a work
      // area from 0,40 to 3840,1080 give 1920,40 to 3840,1080.
      part = platform::Rect{std::max(area.left, work->left), std::max(area.top, work->top), std::min(area.right, work->right),
                  std::min(area.bottom, work->bottom)};
      // A monitor that the work area does not touch would get an empty or inverted rectangle, so
      // it keeps its full area.
      if (part.left >= part.right || part.top >= part.bottom) part = area;
    }
    // Xft.dpi is one value for the whole desktop, so the monitors share the same scale.
    monitors.push_back(platform::MonitorInfo{area, part, scale});
  }
  return monitors;
}

std::optional<platform::Point> X11WindowManager::cursor_position() {
  std::lock_guard lock(mutex_);
  if (display_ == nullptr) return std::nullopt;
  Window root = 0, child = 0;
  int x = 0, y = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  // Fails when the pointer is on another screen of the display. The root coordinates are returned;
  // the window-relative ones are dropped.
  if (!XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &x, &y, &wx, &wy, &mask)) return std::nullopt;
  return platform::Point{x, y};
}

}  // namespace tirnel::platform_linux
