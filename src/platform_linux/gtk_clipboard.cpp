#include "platform_linux/gtk_clipboard.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Xlib names the X protocol's status type Status, as the program names its results.
#undef Status

namespace tirnel::platform_linux {
namespace {

constexpr auto answer_limit = std::chrono::seconds(2);
// Saving ends with what came by then, so that its answer comes in time.
constexpr guint save_budget_ms = 1500;
constexpr const char* no_answer = "The clipboard didn't answer.";
constexpr const char* transient_target = "x-kde-passwordManagerHint";
constexpr std::string_view transient_value = "secret";
constexpr std::size_t kept_requestors = 256;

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

}  // namespace

// One selection of the display: its count of changes, and whether an offer of this process is
// on it. Offers hold it too, since GTK may drop one after its clipboard object is gone.
struct GtkClipboard::Board {
  GdkAtom selection = GDK_SELECTION_CLIPBOARD;
  std::atomic<std::uint64_t> changes{0};
  std::atomic<bool> offered{false};
  std::mutex fetches_mutex;
  std::uint64_t fetches = 0;
  // The requestor windows of the latest fetches, the last one at the back.
  std::deque<platform::WindowId> requestors;
  ::GtkClipboard* gtk() const { return gtk_clipboard_get(selection); }
};

namespace {

using Board = GtkClipboard::Board;

// What this process puts on a selection: a text under every text target, further formats
// under their own targets, and the transient mark.
struct Offer {
  std::shared_ptr<Board> board;
  std::optional<std::string> text;
  std::vector<platform::ClipboardFormat> formats;
};

enum : guint { text_info = 0, mark_info = 1, first_format_info = 2 };

// The window the request being served names for the content: GTK serves it while the
// request is its current event.
platform::WindowId requestor_of_request() {
  GdkEvent* event = gtk_get_current_event();
  if (event == nullptr) return 0;
  platform::WindowId window = 0;
  if (event->type == GDK_SELECTION_REQUEST && event->selection.requestor != nullptr &&
      GDK_IS_X11_WINDOW(event->selection.requestor)) {
    window = gdk_x11_window_get_xid(event->selection.requestor);
  }
  gdk_event_free(event);
  return window;
}

void note_fetch(Board& board) {
  const platform::WindowId requestor = requestor_of_request();
  std::lock_guard lock(board.fetches_mutex);
  ++board.fetches;
  board.requestors.push_back(requestor);
  if (board.requestors.size() > kept_requestors) board.requestors.pop_front();
}

void provide(::GtkClipboard*, GtkSelectionData* data, guint info, gpointer owner) {
  const auto* offer = static_cast<const Offer*>(owner);
  note_fetch(*offer->board);
  const GdkAtom target = gtk_selection_data_get_target(data);
  if (info == text_info) {
    gtk_selection_data_set_text(data, offer->text->c_str(), static_cast<gint>(offer->text->size()));
  } else if (info == mark_info) {
    gtk_selection_data_set(data, target, 8, reinterpret_cast<const guchar*>(transient_value.data()),
                           static_cast<gint>(transient_value.size()));
  } else {
    const std::string& bytes = offer->formats.at(info - first_format_info).data;
    gtk_selection_data_set(data, target, 8, reinterpret_cast<const guchar*>(bytes.data()),
                           static_cast<gint>(bytes.size()));
  }
}

void forget(::GtkClipboard*, gpointer owner) {
  std::unique_ptr<Offer> offer(static_cast<Offer*>(owner));
  offer->board->offered = false;
  ++offer->board->changes;
}

// `keep_after_exit`: a clipboard manager may take the content over when GTK ends.
bool make_offer(Offer offer, platform::ClipboardUse use, bool keep_after_exit) {
  Board& board = *offer.board;
  ::GtkClipboard* clipboard = board.gtk();
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  if (offer.text) gtk_target_list_add_text_targets(list, text_info);
  bool marked = false;
  for (std::size_t index = 0; index < offer.formats.size(); ++index) {
    const std::string& name = offer.formats[index].name;
    marked = marked || name == transient_target;
    gtk_target_list_add(list, gdk_atom_intern(name.c_str(), FALSE), 0,
                        first_format_info + static_cast<guint>(index));
  }
  if (use == platform::ClipboardUse::transient && !marked) {
    gtk_target_list_add(list, gdk_atom_intern(transient_target, FALSE), 0, mark_info);
  }
  gint count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
  auto* owner = new Offer(std::move(offer));
  const bool owned =
      gtk_clipboard_set_with_data(clipboard, targets, static_cast<guint>(count), provide, forget, owner) != FALSE;
  if (owned) {
    board.offered = true;
    ++board.changes;
    // Clipboard managers take over the clipboard only, never the primary selection.
    if (keep_after_exit && board.selection == GDK_SELECTION_CLIPBOARD) {
      gtk_clipboard_set_can_store(clipboard, nullptr, 0);
    }
  } else {
    delete owner;
  }
  gtk_target_table_free(targets, count);
  gtk_target_list_unref(list);
  return owned;
}

runtime::Status offer_on_loop(Offer offer, platform::ClipboardUse use, bool keep_after_exit) {
  auto owned = on_gtk_loop<bool>([offer = std::move(offer), use, keep_after_exit](std::function<void(bool)> done) {
    done(make_offer(offer, use, keep_after_exit));
  });
  if (!owned) return runtime::fail(no_answer);
  if (!*owned) return runtime::fail("The clipboard can't be set.");
  return {};
}

// Targets that describe the selection or act on it rather than hold its content.
bool is_meta_target(const std::string& name) {
  static const char* const meta[] = {"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS",
                                     "DELETE",  "INSERT_SELECTION", "INSERT_PROPERTY"};
  for (const char* known : meta) {
    if (name == known) return true;
  }
  return false;
}

std::string atom_name(GdkAtom atom) {
  gchar* name = gdk_atom_name(atom);
  std::string copy = name != nullptr ? name : "";
  g_free(name);
  return copy;
}

// Saves the clipboard on GTK's loop: its text first, asked for beside the list of its targets,
// then its other formats one after the other. Once the budget is spent it ends with what came,
// the formats still to come left out, so that its answer comes in time whatever the owner's
// pace. It lives on until every request it made has been answered, late ones too.
struct SaveJob {
  ::GtkClipboard* clipboard = nullptr;
  std::vector<GdkAtom> targets;
  std::size_t next = 0;
  bool targets_known = false;
  bool text_known = false;
  std::optional<std::string> text;
  int unanswered = 0;
  guint budget_timer = 0;
  guint cut_short_timer = 0;
  std::function<bool()> cut_short;
  platform::SavedClipboard saved;
  std::function<void(platform::SavedClipboard)> done;

  void start() {
    budget_timer = g_timeout_add(save_budget_ms, &SaveJob::budget_spent, this);
    if (cut_short) cut_short_timer = g_timeout_add(10, &SaveJob::look_at_cut_short, this);
    ++unanswered;
    gtk_clipboard_request_text(
        clipboard,
        [](::GtkClipboard*, const gchar* given, gpointer self) {
          auto* job = static_cast<SaveJob*>(self);
          if (job->done && given != nullptr) job->text = given;
          job->text_known = true;
          job->answered();
        },
        this);
    ++unanswered;
    gtk_clipboard_request_targets(
        clipboard,
        [](::GtkClipboard*, GdkAtom* atoms, gint count, gpointer self) {
          auto* job = static_cast<SaveJob*>(self);
          for (gint index = 0; job->done && atoms != nullptr && index < count; ++index) {
            if (!gtk_targets_include_text(&atoms[index], 1) && !is_meta_target(atom_name(atoms[index]))) {
              job->targets.push_back(atoms[index]);
            }
          }
          job->targets_known = true;
          job->answered();
        },
        this);
  }

  // After each answer: the next format, the end, or, once nothing waits any more, the job's
  // end. GTK answers a request for what this process owns at once, inside the request: what
  // asks for more does nothing afterwards, since the job may be gone by then.
  void answered() {
    --unanswered;
    if (done && targets_known && text_known) {
      if (next < targets.size()) return fetch(targets[next]);
      finish();
    }
    if (!done && unanswered == 0) delete this;
  }

  void fetch(GdkAtom target) {
    ++unanswered;
    gtk_clipboard_request_contents(
        clipboard, target,
        [](::GtkClipboard*, GtkSelectionData* data, gpointer self) {
          auto* job = static_cast<SaveJob*>(self);
          const gint length = gtk_selection_data_get_length(data);
          if (job->done && length >= 0 && gtk_selection_data_get_format(data) == 8) {
            const auto* bytes = reinterpret_cast<const char*>(gtk_selection_data_get_data(data));
            job->saved.keep(atom_name(job->targets[job->next]), std::string(bytes, static_cast<std::size_t>(length)));
          }
          if (job->done) ++job->next;
          job->answered();
        },
        this);
  }

  static gboolean budget_spent(gpointer self) {
    auto* job = static_cast<SaveJob*>(self);
    job->budget_timer = 0;
    job->end_now();
    return G_SOURCE_REMOVE;
  }

  static gboolean look_at_cut_short(gpointer self) {
    auto* job = static_cast<SaveJob*>(self);
    if (!job->cut_short()) return G_SOURCE_CONTINUE;
    job->cut_short_timer = 0;
    job->end_now();
    return G_SOURCE_REMOVE;
  }

  // With what came: what is still to come is left out.
  void end_now() {
    for (std::size_t index = next; index < targets.size(); ++index) saved.left_out.push_back(atom_name(targets[index]));
    if (!text_known) saved.left_out.emplace_back(platform::plain_text_format);
    finish();
    if (unanswered == 0) delete this;
  }

  // The text goes in first: past the size limit, the formats give way to it.
  void finish() {
    for (guint* timer : {&budget_timer, &cut_short_timer}) {
      if (*timer != 0) g_source_remove(*timer);
      *timer = 0;
    }
    platform::SavedClipboard whole{.limit = saved.limit};
    if (text) whole.keep(std::string(platform::plain_text_format), std::move(*text));
    for (platform::ClipboardFormat& format : saved.formats) whole.keep(std::move(format.name), std::move(format.data));
    whole.left_out.insert(whole.left_out.end(), saved.left_out.begin(), saved.left_out.end());
    std::exchange(done, nullptr)(std::move(whole));
  }
};

}  // namespace

GtkClipboard::GtkClipboard(Selection selection) : board_(std::make_shared<Board>()) {
  board_->selection = selection == Selection::primary ? GDK_SELECTION_PRIMARY : GDK_SELECTION_CLIPBOARD;
}

GtkClipboard::~GtkClipboard() = default;

runtime::Result<std::optional<std::string>> GtkClipboard::read_text() {
  using Answer = std::optional<std::string>;
  auto answer = on_gtk_loop<Answer>([board = board_](std::function<void(Answer)> done) {
    auto* waiting = new std::function<void(Answer)>(std::move(done));
    gtk_clipboard_request_text(
        board->gtk(),
        [](::GtkClipboard*, const gchar* text, gpointer data) {
          std::unique_ptr<std::function<void(Answer)>> reply(static_cast<std::function<void(Answer)>*>(data));
          (*reply)(text ? Answer(text) : std::nullopt);
        },
        waiting);
  });
  if (!answer) return runtime::fail(no_answer);
  return *answer;
}

runtime::Status GtkClipboard::write_text(std::string_view text, platform::ClipboardUse use) {
  return offer_on_loop(Offer{board_, std::string(text), {}}, use, use == platform::ClipboardUse::keep);
}

runtime::Status GtkClipboard::clear() {
  // An empty text in place of the old one: no program can take the old text any more.
  return write_text("", platform::ClipboardUse::transient);
}

runtime::Result<platform::SavedClipboard> GtkClipboard::save(const std::function<bool()>& cut_short) {
  using Saved = platform::SavedClipboard;
  auto saved = on_gtk_loop<Saved>([board = board_, cut_short](std::function<void(Saved)> done) {
    (new SaveJob{.clipboard = board->gtk(), .cut_short = cut_short, .done = std::move(done)})->start();
  });
  if (!saved) return runtime::fail(no_answer);
  return std::move(*saved);
}

runtime::Status GtkClipboard::restore(const platform::SavedClipboard& saved, platform::ClipboardUse use) {
  Offer offer{.board = board_};
  for (const platform::ClipboardFormat& format : saved.formats) {
    if (format.name == platform::plain_text_format) {
      offer.text = format.data;
    } else {
      offer.formats.push_back(format);
    }
  }
  return offer_on_loop(std::move(offer), use, true);
}

std::uint64_t GtkClipboard::change_count() {
  auto count = on_gtk_loop<std::uint64_t>([board = board_](std::function<void(std::uint64_t)> done) {
    // The server's word, since the notice that another program took the selection may not
    // have been read yet.
    if (board->offered && gdk_selection_owner_get(board->selection) == nullptr) {
      board->offered = false;
      ++board->changes;
    }
    done(board->changes);
  });
  // No answer: count it a change, so that nothing is written over what may be the user's.
  return count ? *count : ++board_->changes;
}

std::uint64_t GtkClipboard::fetch_count() {
  std::lock_guard lock(board_->fetches_mutex);
  return board_->fetches;
}

std::vector<platform::WindowId> GtkClipboard::fetched_for(std::uint64_t since) {
  std::lock_guard lock(board_->fetches_mutex);
  const std::uint64_t first_kept = board_->fetches - board_->requestors.size();
  const std::uint64_t from = std::max(since, first_kept) - first_kept;
  if (from >= board_->requestors.size()) return {};
  return {board_->requestors.begin() + static_cast<std::ptrdiff_t>(from), board_->requestors.end()};
}

std::optional<platform::WindowId> GtkClipboard::owner_window() {
  using Owner = std::optional<platform::WindowId>;
  auto owner = on_gtk_loop<Owner>([board = board_](std::function<void(Owner)> done) {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return done(std::nullopt);
    const Window window = XGetSelectionOwner(gdk_x11_display_get_xdisplay(display),
                                             gdk_x11_atom_to_xatom_for_display(display, board->selection));
    done(window == None ? Owner() : Owner(window));
  });
  return owner ? *owner : std::nullopt;
}

}  // namespace tirnel::platform_linux
