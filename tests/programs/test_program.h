#pragma once
// What the desktop tests' programs share: their window, one report a line on standard output,
// the line "ready WINDOW" (the X id in hex) the first time the window has the focus, and
// commands read from standard input, one a line, until it ends.

#include <gtk/gtk.h>

#include <cstdio>
#include <string>
#include <utility>

#include <gdk/gdkx.h>

namespace tirnel::programs {

inline void report(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

inline void announce_when_focused(GtkWidget* window) {
  g_signal_connect(window, "focus-in-event", G_CALLBACK(+[](GtkWidget* focused, GdkEvent*, gpointer) -> gboolean {
                     static bool announced = false;
                     if (!announced) {
                       announced = true;
                       char id[32];
                       std::snprintf(id, sizeof id, "0x%lx", GDK_WINDOW_XID(gtk_widget_get_window(focused)));
                       report(std::string("ready ") + id);
                     }
                     return FALSE;
                   }),
                   nullptr);
}

inline GtkWidget* program_window(const char* program_class, const char* title, int width, int height) {
  gdk_set_program_class(program_class);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), title);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  return window;
}

using CommandHandler = void (*)(const std::string& command);

// Calls `handle` with each line of standard input, without its line end; ends the main loop
// when the input ends (the test has gone).
inline void watch_commands(CommandHandler handle) {
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(
      input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
      +[](GIOChannel* channel, GIOCondition condition, gpointer handler) -> gboolean {
        gchar* line = nullptr;
        gsize length = 0;
        if ((condition & G_IO_IN) == 0 ||
            g_io_channel_read_line(channel, &line, &length, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
          gtk_main_quit();
          return G_SOURCE_REMOVE;
        }
        std::string command(line, length);
        g_free(line);
        if (!command.empty() && command.back() == '\n') command.pop_back();
        reinterpret_cast<CommandHandler>(handler)(command);
        return G_SOURCE_CONTINUE;
      },
      reinterpret_cast<gpointer>(handle));
}

}  // namespace tirnel::programs
