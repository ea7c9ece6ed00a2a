#pragma once
// The older notification area of a test's own (the XEmbed system tray of a desktop without
// a StatusNotifier watcher): it owns the screen's tray selection, announces itself, and
// embeds each icon that asks to dock in a window of its own on screen, where the test can
// click it. Runs on the default main context, which the test iterates (pump_until).

#include <gtk/gtk.h>
#include <gtk/gtkx.h>

#include <algorithm>
#include <string>
#include <vector>

// Last: the X11 headers define names (Status, None) that other headers use.
#include <gdk/gdkx.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace tirnel::testing {

class XEmbedTray {
 public:
  // Needs GTK initialised on this thread.
  XEmbedTray() {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), "test tray");
    box_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_container_add(GTK_CONTAINER(window_), box_);
    gtk_widget_set_size_request(window_, 64, 64);
    gtk_widget_show_all(window_);
    GdkWindow* owner = gtk_widget_get_window(window_);
    Display* x = GDK_WINDOW_XDISPLAY(owner);
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x));
    const Atom selection = XInternAtom(x, name.c_str(), False);
    opcode_ = XInternAtom(x, "_NET_SYSTEM_TRAY_OPCODE", False);
    gdk_window_add_filter(owner, on_event, this);
    XSetSelectionOwner(x, selection, GDK_WINDOW_XID(owner), CurrentTime);
    XEvent announce{};
    announce.xclient.type = ClientMessage;
    announce.xclient.window = DefaultRootWindow(x);
    announce.xclient.message_type = XInternAtom(x, "MANAGER", False);
    announce.xclient.format = 32;
    announce.xclient.data.l[0] = CurrentTime;
    announce.xclient.data.l[1] = static_cast<long>(selection);
    announce.xclient.data.l[2] = static_cast<long>(GDK_WINDOW_XID(owner));
    XSendEvent(x, DefaultRootWindow(x), False, StructureNotifyMask, &announce);
    XFlush(x);
  }
  ~XEmbedTray() {
    gdk_window_remove_filter(gtk_widget_get_window(window_), on_event, this);
    gtk_widget_destroy(window_);
  }
  XEmbedTray(const XEmbedTray&) = delete;
  XEmbedTray& operator=(const XEmbedTray&) = delete;

  // The icons embedded now and laid out at their size, ready for a click.
  std::size_t icons() const {
    return std::count_if(embedded_.begin(), embedded_.end(), [](GtkWidget* socket) {
      return gtk_widget_get_mapped(socket) && gdk_window_get_width(gtk_widget_get_window(socket)) >= 32;
    });
  }

  // Presses and releases `button` over the first embedded icon, as the user's mouse does.
  void click_icon(unsigned int button) {
    GdkWindow* socket = gtk_widget_get_window(embedded_.front());
    int x = 0, y = 0;
    gdk_window_get_origin(socket, &x, &y);
    Display* display = GDK_WINDOW_XDISPLAY(socket);

    XTestFakeMotionEvent(display, -1, x + gdk_window_get_width(socket) / 2, y + gdk_window_get_height(socket) / 2,
                         CurrentTime);
    XTestFakeButtonEvent(display, button, True, CurrentTime);
    XTestFakeButtonEvent(display, button, False, CurrentTime);
    XFlush(display);
  }

 private:
  static GdkFilterReturn on_event(GdkXEvent* native, GdkEvent*, gpointer self) {
    auto* tray = static_cast<XEmbedTray*>(self);
    const auto* event = static_cast<XEvent*>(native);
    constexpr long request_dock = 0;
    if (event->type != ClientMessage || event->xclient.message_type != tray->opcode_ ||
        event->xclient.data.l[1] != request_dock) {
      return GDK_FILTER_CONTINUE;
    }
    GtkWidget* socket = gtk_socket_new();
    gtk_widget_set_size_request(socket, 32, 32);
    gtk_box_pack_start(GTK_BOX(tray->box_), socket, FALSE, FALSE, 0);
    gtk_widget_show(socket);
    g_signal_connect(socket, "plug-added", G_CALLBACK(on_added), tray);
    g_signal_connect(socket, "plug-removed", G_CALLBACK(on_removed), tray);
    gtk_socket_add_id(GTK_SOCKET(socket), static_cast<Window>(event->xclient.data.l[2]));
    return GDK_FILTER_REMOVE;
  }

  static void on_added(GtkSocket* socket, gpointer self) {
    static_cast<XEmbedTray*>(self)->embedded_.push_back(GTK_WIDGET(socket));
  }
  // The socket goes with its plug.
  static gboolean on_removed(GtkSocket* socket, gpointer self) {
    std::erase(static_cast<XEmbedTray*>(self)->embedded_, GTK_WIDGET(socket));
    return FALSE;
  }

  GtkWidget* window_ = nullptr;
  GtkWidget* box_ = nullptr;
  Atom opcode_ = 0;
  std::vector<GtkWidget*> embedded_;
};

}  // namespace tirnel::testing
