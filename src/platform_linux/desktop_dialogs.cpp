#include "platform_linux/desktop_dialogs.h"

#include <gtk/gtk.h>

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "platform_linux/glib_handles.h"

namespace tirnel::platform_linux {
namespace {

// The dialogs waiting for the user now, each in a nested main loop; touched on the main
// thread only.
std::vector<GtkDialog*> running_boxes;
std::vector<GtkNativeDialog*> running_choosers;

}  // namespace

shell::Status open_with_default_program(std::string_view target) {
  const std::string text(target);
  if (text.empty()) return runtime::fail("nothing to open");
  std::string uri;
  if (GText scheme{g_uri_parse_scheme(text.c_str())}) {
    uri = text;
  } else {
    GObjectPtr<GFile> file(g_file_new_for_commandline_arg(text.c_str()));
    GText file_uri(g_file_get_uri(file.get()));
    uri = file_uri.get();
  }
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    GErrorPtr owned(error);
    return runtime::fail(fmt::format("cannot open {}: {}", text, message_of(error, "no program opens it")));
  }
  return {};
}

shell::Status reveal_in_file_manager(const std::string& file) {
  GObjectPtr<GFile> handle(g_file_new_for_path(file.c_str()));
  GText uri(g_file_get_uri(handle.get()));
  GError* error = nullptr;
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  if (bus) {
    const gchar* uris[] = {uri.get(), nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (reply != nullptr) {
      g_variant_unref(reply);
      return {};
    }
  }
  GErrorPtr owned(error);
  return open_with_default_program(std::filesystem::path(file).parent_path().string());
}

void run_message_dialog(const shell::MessageDialog& dialog) {
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s",
                                          dialog.text.c_str());
  gtk_window_set_title(GTK_WINDOW(box), dialog.title.c_str());
  running_boxes.push_back(GTK_DIALOG(box));
  gtk_dialog_run(GTK_DIALOG(box));
  std::erase(running_boxes, GTK_DIALOG(box));
  gtk_widget_destroy(box);
}

void close_running_dialogs() {
  // Copies: a dialog leaves the lists only once its loop has returned, after this.
  for (GtkDialog* box : std::vector(running_boxes)) gtk_dialog_response(box, GTK_RESPONSE_DELETE_EVENT);
  for (GtkNativeDialog* chooser : std::vector(running_choosers)) gtk_native_dialog_hide(chooser);
}

std::optional<std::string> run_file_dialog(const shell::FileDialog& dialog, bool saving) {
  const GtkFileChooserAction action = saving ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(dialog.title.c_str(), nullptr, action, nullptr, nullptr);
  GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
  if (!dialog.extensions.empty()) {
    GtkFileFilter* filter = gtk_file_filter_new();
    if (!dialog.filter_name.empty()) gtk_file_filter_set_name(filter, dialog.filter_name.c_str());
    for (const std::string& extension : dialog.extensions) {
      gtk_file_filter_add_pattern(filter, fmt::format("*.{}", extension).c_str());
    }
    gtk_file_chooser_add_filter(files, filter);
  }
  if (saving) {
    gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
    if (!dialog.suggested_name.empty()) gtk_file_chooser_set_current_name(files, dialog.suggested_name.c_str());
  }
  std::optional<std::string> chosen;
  running_choosers.push_back(GTK_NATIVE_DIALOG(chooser));
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    if (GText path{gtk_file_chooser_get_filename(files)}) chosen = path.get();
  }
  std::erase(running_choosers, GTK_NATIVE_DIALOG(chooser));
  g_object_unref(chooser);
  return chosen;
}

}  // namespace tirnel::platform_linux
