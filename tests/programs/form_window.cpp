// A window with a small order form, for the desktop tests of reading and filling forms
// through the accessibility bus: labelled entries (one holding a text, one locked, one a
// password), a drop-down choice and a button. The first entry has the focus. It reports on
// standard output, one line each:
//   "ready WINDOW"   the window (its X id in hex) has the focus
//   "text LABEL=TEXT"  an entry's text after every change
//   "key LABEL NAME"   a key press reached an entry (the keysym's name)
//   "choice TEXT"    the drop-down's chosen option after every change
//   "clicked LABEL"  the button was clicked
// It takes no commands and ends when its standard input does.

#include <gtk/gtk.h>

#include <string>

#include "test_program.h"

namespace {

using tirnel::programs::report;


void on_text(GtkEditable* entry, gpointer label) {
  report(std::string("text ") + static_cast<const char*>(label) + "=" + gtk_entry_get_text(GTK_ENTRY(entry)));
}

gboolean on_key(GtkWidget*, GdkEventKey* key, gpointer label) {
  const char* name = gdk_keyval_name(key->keyval);
  report(std::string("key ") + static_cast<const char*>(label) + " " + (name != nullptr ? name : "?"));
  return FALSE;
}

void on_choice(GtkComboBox* combo, gpointer) {
  gchar* chosen = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(combo));
  report(std::string("choice ") + (chosen != nullptr ? chosen : ""));
  g_free(chosen);
}

// A label and its field in one row of the grid; the label names the field for the
// accessibility bus.
GtkWidget* row(GtkGrid* grid, int at, const char* label_text, GtkWidget* field) {
  GtkWidget* label = gtk_label_new(label_text);
  gtk_label_set_mnemonic_widget(GTK_LABEL(label), field);
  gtk_grid_attach(grid, label, 0, at, 1, 1);
  gtk_grid_attach(grid, field, 1, at, 1, 1);
  return field;
}

GtkWidget* entry(GtkGrid* grid, int at, const char* label) {
  GtkWidget* field = row(grid, at, label, gtk_entry_new());
  g_signal_connect(field, "changed", G_CALLBACK(on_text), const_cast<char*>(label));
  g_signal_connect(field, "key-press-event", G_CALLBACK(on_key), const_cast<char*>(label));
  return field;
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) return 1;
  GtkWidget* window = tirnel::programs::program_window("TirnelFormTest", "Tirnel form test", 500, 300);
  GtkWidget* grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
  gtk_container_add(GTK_CONTAINER(window), grid);

  GtkWidget* name = entry(GTK_GRID(grid), 0, "Full name");
  entry(GTK_GRID(grid), 1, "E-mail");
  GtkWidget* town = entry(GTK_GRID(grid), 2, "Town");
  gtk_entry_set_text(GTK_ENTRY(town), "Bergen");
  GtkWidget* member = entry(GTK_GRID(grid), 3, "Member number");
  gtk_entry_set_text(GTK_ENTRY(member), "A-17");
  gtk_editable_set_editable(GTK_EDITABLE(member), FALSE);
  GtkWidget* password = entry(GTK_GRID(grid), 4, "Password");
  gtk_entry_set_visibility(GTK_ENTRY(password), FALSE);
  GtkWidget* plan = row(GTK_GRID(grid), 5, "Plan", gtk_combo_box_text_new());
  for (const char* option : {"Free", "Team", "Business"})
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(plan), option);
  atk_object_set_name(gtk_widget_get_accessible(plan), "Plan");
  g_signal_connect(plan, "changed", G_CALLBACK(on_choice), nullptr);
  GtkWidget* order = gtk_button_new_with_label("Order");
  g_signal_connect(order, "clicked", G_CALLBACK(+[](GtkButton*, gpointer) { report("clicked Order"); }), nullptr);
  gtk_grid_attach(GTK_GRID(grid), order, 1, 6, 1, 1);

  tirnel::programs::announce_when_focused(window);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  tirnel::programs::watch_commands([](const std::string&) {});
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(name);
  gtk_window_present(GTK_WINDOW(window));
  gtk_main();
  return 0;
}
