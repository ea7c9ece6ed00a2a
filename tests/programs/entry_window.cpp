// A window with one text entry that has the focus, for the desktop tests of typing, pasting
// and copying into another program. It reports on standard output, one line each:
//   "ready WINDOW"   the window (its X id in hex) has the focus
//   "key NAME"       a key press reached the window (the keysym's name)
//   "button N"       a mouse button press reached the window (the X button number)
//   "changed MICROS" just before each "text" line once stamping is on: the change's time on
//                    the monotonic clock (CLOCK_MONOTONIC, in microseconds)
//   "text TEXT"      the entry's text after every change
//   "activate"       Enter was pressed in the entry
// and reads commands from standard input, one a line:
//   "set TEXT"       the entry's text becomes TEXT, the caret at its end; answered "set"
//   "select TEXT"    the same, with all of it selected; answered "selected"
//   "stamp"          turns stamping on; answered "stamping"
//   "copy TEXT"      puts TEXT on the clipboard, owned by this program; answered "copied"
//   "clipboard"      answered "clipboard TEXT" with the clipboard's text (empty when none)

#include <gtk/gtk.h>

#include <time.h>

#include <string>

#include "test_program.h"

namespace {

using tirnel::programs::report;

GtkWidget* entry = nullptr;
bool stamping = false;

gboolean on_key(GtkWidget*, GdkEventKey* key, gpointer) {
  const char* name = gdk_keyval_name(key->keyval);
  report(std::string("key ") + (name != nullptr ? name : "?"));
  return FALSE;
}

// Every event passes here before GTK's widgets see it: the entry's gestures take presses
// before its signals would report them.
void on_any_event(GdkEvent* event, gpointer) {
  if (event->type == GDK_BUTTON_PRESS) report("button " + std::to_string(event->button.button));
  gtk_main_do_event(event);
}

void on_changed(GtkEditable*, gpointer) {
  if (stamping) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    report("changed " + std::to_string(static_cast<long long>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1'000));
  }
  report(std::string("text ") + gtk_entry_get_text(GTK_ENTRY(entry)));
}

void on_command(const std::string& command) {
  const auto space = command.find(' ');
  const std::string verb = command.substr(0, space);
  const std::string text = space == std::string::npos ? "" : command.substr(space + 1);
  if (verb == "set" || verb == "select") {
    gtk_entry_set_text(GTK_ENTRY(entry), text.c_str());
    if (verb == "select") {
      gtk_editable_select_region(GTK_EDITABLE(entry), 0, -1);
    } else {
      gtk_editable_set_position(GTK_EDITABLE(entry), -1);
    }
    report(verb == "set" ? "set" : "selected");
  } else if (verb == "stamp") {
    stamping = true;
    report("stamping");
  } else if (verb == "copy") {
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(), -1);
    report("copied");
  } else if (verb == "clipboard") {
    gchar* held = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    report(std::string("clipboard ") + (held != nullptr ? held : ""));
    g_free(held);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) return 1;
  GtkWidget* window = tirnel::programs::program_window("TirnelEntryTest", "Tirnel entry test", 400, 80);
  entry = gtk_entry_new();
  gtk_container_add(GTK_CONTAINER(window), entry);
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key), nullptr);
  tirnel::programs::announce_when_focused(window);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(entry, "changed", G_CALLBACK(on_changed), nullptr);
  g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkEntry*, gpointer) { report("activate"); }), nullptr);
  gdk_event_handler_set(on_any_event, nullptr, nullptr);
  tirnel::programs::watch_commands(on_command);
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(entry);
  gtk_window_present(GTK_WINDOW(window));
  gtk_main();
  return 0;
}
