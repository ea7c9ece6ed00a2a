// The message and file dialogs as the user meets them: each test answers the dialog the
// way a user would, from the event loop the dialog runs.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "platform_linux/desktop_dialogs.h"

namespace tirnel::platform_linux {
namespace {

// The open dialog, if one is shown.
GtkWindow* shown_dialog() {
  GList* windows = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* at = windows; at != nullptr; at = at->next) {
    if (GTK_IS_DIALOG(at->data) && gtk_widget_get_visible(GTK_WIDGET(at->data))) found = GTK_WINDOW(at->data);
  }
  g_list_free(windows);
  return found;
}

// Runs `answer` on the dialog once it shows.
void when_shown(std::function<void(GtkWindow*)> answer) {
  auto* owned = new std::function<void(GtkWindow*)>(std::move(answer));
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 10,
      [](gpointer data) -> gboolean {
        GtkWindow* dialog = shown_dialog();
        if (dialog == nullptr) return G_SOURCE_CONTINUE;
        (*static_cast<std::function<void(GtkWindow*)>*>(data))(dialog);
        return G_SOURCE_REMOVE;
      },
      owned, [](gpointer data) { delete static_cast<std::function<void(GtkWindow*)>*>(data); });
}

class Dialogs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }
};

TEST_F(Dialogs, AMessageShowsItsTitleAndTextUntilAnswered) {
  std::string title, text;
  when_shown([&](GtkWindow* dialog) {
    title = gtk_window_get_title(dialog);
    gchar* shown = nullptr;
    g_object_get(dialog, "text", &shown, nullptr);
    text = shown != nullptr ? shown : "";
    g_free(shown);
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  });
  run_message_dialog({"Tirnel", "Export finished: 3 notes <b>saved</b>."});
  EXPECT_EQ(title, "Tirnel");
  EXPECT_EQ(text, "Export finished: 3 notes <b>saved</b>.");
}

TEST_F(Dialogs, ACancelledFileDialogChoosesNothing) {
  std::string title;
  std::string filter;
  when_shown([&](GtkWindow* dialog) {
    title = gtk_window_get_title(dialog);
    if (GtkFileFilter* shown = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(dialog))) {
      if (const char* name = gtk_file_filter_get_name(shown)) filter = name;
    }
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  });
  EXPECT_EQ(run_file_dialog({"Import a recording", {"wav", "mp3"}, "", "Audio and video"}, false), std::nullopt);
  EXPECT_EQ(title, "Import a recording");
  EXPECT_EQ(filter, "Audio and video");
}

}  // namespace
}  // namespace tirnel::platform_linux
