// A window with a search entry that has the focus above a list of many rows, for the desktop
// tests of reading large windows through the accessibility bus and of reading a window while
// its program closes. The row count is the first argument (200 without one); row N reads
// "Row N". It reports on standard output, one line each:
//   "ready WINDOW"   the window (its X id in hex) has the focus
// It takes no commands and ends when its standard input does.

#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

#include "test_program.h"

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) return 1;
  const long rows = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 200;

  GtkWidget* window = tirnel::programs::program_window("TirnelListTest", "Tirnel list test", 400, 500);
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  gtk_container_add(GTK_CONTAINER(window), column);
  GtkWidget* search = gtk_entry_new();
  atk_object_set_name(gtk_widget_get_accessible(search), "Search");
  gtk_box_pack_start(GTK_BOX(column), search, FALSE, FALSE, 0);

  GtkListStore* store = gtk_list_store_new(1, G_TYPE_STRING);
  for (long i = 1; i <= rows; ++i)
    gtk_list_store_insert_with_values(store, nullptr, -1, 0, ("Row " + std::to_string(i)).c_str(), -1);
  GtkWidget* list = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
  g_object_unref(store);
  gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(list), -1, "Name", gtk_cell_renderer_text_new(), "text",
                                              0, nullptr);
  GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_container_add(GTK_CONTAINER(scrolled), list);
  gtk_box_pack_start(GTK_BOX(column), scrolled, TRUE, TRUE, 0);

  tirnel::programs::announce_when_focused(window);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  tirnel::programs::watch_commands([](const std::string&) {});
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(search);
  gtk_window_present(GTK_WINDOW(window));
  gtk_main();
  return 0;
}
