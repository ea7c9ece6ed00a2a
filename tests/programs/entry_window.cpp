// A window with one text entry that has the focus, for the desktop tests of typing, pasting
// and copying into another program. It reports on standard output, one line each:
//   "ready WINDOW"   the window (its X id in hex) has the focus
//   "key NAME"       a key press reached the window (the keysym's name)
//   "button N"       a mouse button press reached the window (the X button number)
//   "changed MICROS" just before each "text" line once stamping is on: the change's time on
//                    the monotonic clock (CLOCK_MONOTONIC, in microseconds)
//   "text TEXT"      the entry's text after every change
//   "activate"       Enter was pressed in the entry
//   "focus out"      the window lost the keyboard focus, as GTK tells its widgets (a popup or
//                    a completion list closes then)
// and reads commands from standard input, one a line:
//   "set TEXT"       the entry's text becomes TEXT, the caret at its end; answered "set"
//   "select TEXT"    the same, with all of it selected; answered "selected"
//   "stamp"          turns stamping on; answered "stamping"
//   "copy TEXT"      puts TEXT on the clipboard, owned by this program; answered "copied"
//   "clipboard"      answered "clipboard TEXT" with the clipboard's text (empty when none)
//   "offer NAME=HEX ..."  puts these formats on the clipboard (their bytes in hex), owned by
//                    this program; "text/plain;charset=utf-8" is offered as a text under every
//                    text target; answered "offered"
//   "read NAME"      answered "read HEX" with the bytes the clipboard gives for that format,
//                    or "read none" when it gives none
//   "poll"           from now on reads the clipboard's text every 10 ms, as a clipboard
//                    manager reads each new content; answered "polling"

#include <gtk/gtk.h>

#include <time.h>

#include <string>
#include <utility>
#include <vector>

#include "hex.h"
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

using tirnel::programs::from_hex;
using tirnel::programs::to_hex;

constexpr const char* plain_text = "text/plain;charset=utf-8";
constexpr guint text_info = 1000;
std::vector<std::pair<std::string, std::string>> offered;

void provide(GtkClipboard*, GtkSelectionData* data, guint info, gpointer) {
  for (const auto& [name, bytes] : offered) {
    if (info == text_info && name == plain_text) {
      gtk_selection_data_set_text(data, bytes.c_str(), static_cast<gint>(bytes.size()));
      return;
    }
  }
  if (info >= offered.size()) return;
  const std::string& bytes = offered[info].second;
  gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8, reinterpret_cast<const guchar*>(bytes.data()),
                         static_cast<gint>(bytes.size()));
}

void offer(const std::string& formats) {
  offered.clear();
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  std::size_t start = 0;
  while (start < formats.size()) {
    std::size_t end = formats.find(' ', start);
    if (end == std::string::npos) end = formats.size();
    const std::string format = formats.substr(start, end - start);
    const std::size_t equals = format.rfind('=');
    const std::string name = format.substr(0, equals);
    offered.emplace_back(name, from_hex(format.substr(equals + 1)));
    if (name == plain_text) {
      gtk_target_list_add_text_targets(list, text_info);
    } else {
      gtk_target_list_add(list, gdk_atom_intern(name.c_str(), FALSE), 0, static_cast<guint>(offered.size() - 1));
    }
    start = end + 1;
  }
  gint count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
  gtk_clipboard_set_with_data(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), targets, static_cast<guint>(count), provide,
                              nullptr, nullptr);
  gtk_target_table_free(targets, count);
  gtk_target_list_unref(list);
}

// One read at a time: the next starts 10 ms after the last one's answer.
void read_clipboard_soon() {
  g_timeout_add(10, [](gpointer) -> gboolean {
    gtk_clipboard_request_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
                               [](GtkClipboard*, const gchar*, gpointer) { read_clipboard_soon(); }, nullptr);
    return G_SOURCE_REMOVE;
  }, nullptr);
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
  } else if (verb == "offer") {
    offer(text);
    report("offered");
  } else if (verb == "poll") {
    read_clipboard_soon();
    report("polling");
  } else if (verb == "read") {
    GtkSelectionData* data =
        gtk_clipboard_wait_for_contents(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), gdk_atom_intern(text.c_str(), FALSE));
    const gint length = data != nullptr ? gtk_selection_data_get_length(data) : -1;
    report(length < 0 ? std::string("read none") : "read " + to_hex({reinterpret_cast<const char*>(gtk_selection_data_get_data(data)), static_cast<std::size_t>(length)}));
    if (data != nullptr) gtk_selection_data_free(data);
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
  g_signal_connect(window, "focus-out-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                     report("focus out");
                     return FALSE;
                   }),
                   nullptr);
  gdk_event_handler_set(on_any_event, nullptr, nullptr);
  tirnel::programs::watch_commands(on_command);
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(entry);
  gtk_window_present(GTK_WINDOW(window));
  gtk_main();
  return 0;
}
