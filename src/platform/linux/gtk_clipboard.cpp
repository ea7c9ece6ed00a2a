#include "platform/linux/gtk_clipboard.h"

#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>

namespace tirnel::platform {
namespace {

constexpr auto answer_limit = std::chrono::seconds(2);
constexpr const char* no_answer = "The clipboard didn't answer.";

// Runs `job` on GTK's main loop; it calls its `done` once with the answer.
template <class T>
std::optional<T> on_gtk_loop(std::function<void(std::function<void(T)>)> job) {
  auto promise = std::make_shared<std::promise<T>>();
  auto answer = promise->get_future();
  auto done = [promise](T value) { promise->set_value(std::move(value)); };
  if (g_main_context_is_owner(g_main_context_default())) {
    job(done);
  } else {
    auto* posted = new std::function<void()>([job, done] { job(done); });
    g_main_context_invoke(
        nullptr,
        [](gpointer data) -> gboolean {
          std::unique_ptr<std::function<void()>> run(static_cast<std::function<void()>*>(data));
          (*run)();
          return G_SOURCE_REMOVE;
        },
        posted);
  }
  if (answer.wait_for(answer_limit) != std::future_status::ready) return std::nullopt;
  return answer.get();
}

struct Offer {
  std::string text;
};

void provide(::GtkClipboard*, GtkSelectionData* data, guint info, gpointer owner) {
  const auto* offer = static_cast<const Offer*>(owner);
  if (info == 1) {
    static const guchar zero[4] = {0, 0, 0, 0};
    gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8, zero, sizeof zero);
    return;
  }
  gtk_selection_data_set_text(data, offer->text.c_str(), static_cast<gint>(offer->text.size()));
}

void forget(::GtkClipboard*, gpointer owner) { delete static_cast<Offer*>(owner); }

bool offer_text(std::string text, ClipboardUse use) {
  ::GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_text_targets(list, 0);
  if (use == ClipboardUse::transient) {
    gtk_target_list_add(list, gdk_atom_intern(std::string(clipboard_history_mark).c_str(), FALSE), 0, 1);
    gtk_target_list_add(list, gdk_atom_intern(std::string(cloud_clipboard_mark).c_str(), FALSE), 0, 1);
  }
  gint count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
  auto* offer = new Offer{std::move(text)};
  const bool owned =
      gtk_clipboard_set_with_data(clipboard, targets, static_cast<guint>(count), provide, forget, offer) != FALSE;
  if (!owned) delete offer;
  gtk_target_table_free(targets, count);
  gtk_target_list_unref(list);
  return owned;
}

}  // namespace

runtime::Result<std::optional<std::string>> GtkClipboard::read_text() {
  using Answer = std::optional<std::string>;
  auto answer = on_gtk_loop<Answer>([](std::function<void(Answer)> done) {
    auto* waiting = new std::function<void(Answer)>(std::move(done));
    gtk_clipboard_request_text(
        gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
        [](::GtkClipboard*, const gchar* text, gpointer data) {
          std::unique_ptr<std::function<void(Answer)>> reply(static_cast<std::function<void(Answer)>*>(data));
          (*reply)(text ? Answer(text) : std::nullopt);
        },
        waiting);
  });
  if (!answer) return runtime::fail(no_answer);
  return *answer;
}

runtime::Status GtkClipboard::write_text(std::string_view text, ClipboardUse use) {
  auto owned = on_gtk_loop<bool>([text = std::string(text), use](std::function<void(bool)> done) {
    done(offer_text(text, use));
  });
  if (!owned) return runtime::fail(no_answer);
  if (!*owned) return runtime::fail("The clipboard can't be set.");
  return {};
}

runtime::Status GtkClipboard::clear() {
  // An empty text in place of the old one: no program can take the old text any more.
  return write_text("", ClipboardUse::transient);
}

}  // namespace tirnel::platform
