#include "platform_linux/atspi_accessibility.h"

#include <atspi/atspi.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <exception>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "platform_linux/atspi_bulk.h"
#include "platform_linux/glib_handles.h"
#include "text/utf8.h"

namespace tirnel::platform_linux {
namespace {

namespace type = platform::control_type;

// libatspi keeps caches of its own and is not safe to call from two threads at once.
std::recursive_mutex atspi_lock;
// How deep this thread is in uses of libatspi under the lock; zero on the GTK loop's thread.
thread_local int uses_on_this_thread = 0;

// libatspi opens a direct connection to each program it reads, from whichever thread
// dispatches the accessibility bus, and hooks it to the default main context. Where a GTK
// loop runs that context, the loop reads the answers a blocking call on a worker polls for,
// and the call sleeps until its timeout (up to 15 s for a program that has just joined).
// Hooked to a context that nobody iterates, a direct connection is read only by the call
// that waits on it.
GMainContext* unattended_context() {
  static GMainContext* const context = g_main_context_new();
  return context;
}
// The direct connection whose move was asked for, kept on the program's object.
constexpr const char* moved_bus_key = "tirnel-moved-bus";

bool is_direct(AtspiApplication* app) { return app->bus != nullptr && app->bus != atspi_get_a11y_bus(); }

struct DefaultContextJob {
  std::function<void()> work;
  std::mutex mutex;
  std::condition_variable done_signal;
  bool done = false;
};

// Runs `work` where the default context is dispatched, so that no other thread is inside
// the hooks it moves: at once when no loop runs that context, else on the loop's thread,
// waited for once and briefly (a loop busy for longer costs one call a wait, not a hang).
void run_on_default_context(std::function<void()> work) {
  auto job = std::make_shared<DefaultContextJob>();
  job->work = std::move(work);
  run_on_main([job] {
    job->work();
    std::lock_guard lock(job->mutex);
    job->done = true;
    job->done_signal.notify_all();
  });
  std::unique_lock lock(job->mutex);
  job->done_signal.wait_for(lock, std::chrono::seconds(2), [&] { return job->done; });
}

// Every program whose objects were handed out, by bus name, so that its objects can be
// retired when its name vanishes.
std::unordered_map<std::string, GObjectPtr<AtspiApplication>>& known_programs() {
  static std::unordered_map<std::string, GObjectPtr<AtspiApplication>> programs;
  return programs;
}

// Hooks the program's direct connection, if it has one, to the unattended context. Run where
// the default context is dispatched.
void unhook_direct_connection(AtspiApplication* app) {
  if (is_direct(app)) atspi_dbus_connection_setup_with_g_main(app->bus, unattended_context());
}

// Moves the program's direct connection off the default context.
void keep_private(AtspiApplication* app) {
  if (app == nullptr) return;
  if (app->bus_name != nullptr && !known_programs().contains(app->bus_name))
    known_programs().emplace(app->bus_name, static_cast<AtspiApplication*>(g_object_ref(app)));
  if (!is_direct(app) || g_object_get_data(G_OBJECT(app), moved_bus_key) == app->bus) return;
  g_object_set_data(G_OBJECT(app), moved_bus_key, app->bus);
  // Held until the move has run, which may be after this call gave up waiting for it.
  run_on_default_context([held = std::shared_ptr<AtspiApplication>(
                              static_cast<AtspiApplication*>(g_object_ref(app)), g_object_unref)] {
    unhook_direct_connection(held.get());
  });
}

// Bus names that left the accessibility bus while no read was running, noted by the thread
// that saw them go.
std::mutex vanished_mutex;
std::vector<std::string> vanished_names;

// libatspi retires a program's objects when its bus name vanishes, and queues what the bus
// tells about programs, on whichever thread dispatches the accessibility bus. On the GTK
// loop's thread that happened while a worker was inside a call on the same objects, and the
// call crashed. Seen on a thread outside the reads, that news is kept from libatspi: a
// vanished name is noted and its program retired by the next read, under the lock. libatspi
// reads everything else afresh on each call, so the rest of the news is not needed.
DBusHandlerResult hold_news_for_the_reads(DBusConnection*, DBusMessage* message, void*) {
  if (uses_on_this_thread > 0) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  if (dbus_message_is_signal(message, DBUS_INTERFACE_DBUS, "NameOwnerChanged")) {
    const char* name = nullptr;
    const char* old_owner = nullptr;
    const char* new_owner = nullptr;
    if (dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &old_owner,
                              DBUS_TYPE_STRING, &new_owner, DBUS_TYPE_INVALID) &&
        old_owner[0] != '\0' && new_owner[0] == '\0') {
      std::lock_guard lock(vanished_mutex);
      vanished_names.emplace_back(old_owner);
    }
    return DBUS_HANDLER_RESULT_HANDLED;
  }
  const int type = dbus_message_get_type(message);
  const char* interface = dbus_message_get_interface(message);
  const bool event = type == DBUS_MESSAGE_TYPE_SIGNAL && interface != nullptr &&
                     std::string_view(interface).starts_with("org.a11y.atspi.Event.");
  const bool cache_change = dbus_message_is_signal(message, "org.a11y.atspi.Cache", "AddAccessible") ||
                            dbus_message_is_signal(message, "org.a11y.atspi.Cache", "RemoveAccessible");
  const bool device_event = dbus_message_is_method_call(message, "org.a11y.atspi.DeviceEventListener", "NotifyEvent");
  return event || cache_change || device_event ? DBUS_HANDLER_RESULT_HANDLED : DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

// Retires the objects of programs whose names vanished, as libatspi itself does: later
// calls on them fail with "The application no longer exists".
void retire_vanished_programs() {
  std::vector<std::string> names;
  {
    std::lock_guard lock(vanished_mutex);
    names.swap(vanished_names);
  }
  for (const auto& name : names) {
    auto found = known_programs().find(name);
    if (found != known_programs().end()) g_object_run_dispose(G_OBJECT(found->second.get()));
  }
  // Retired here or by libatspi itself, in a read that saw the name go.
  std::erase_if(known_programs(), [](const auto& entry) { return entry.second->bus == nullptr; });
}

// Whether the reads joined the accessibility bus, and so have hooks on it to keep.
std::atomic<bool> joined_the_bus{false};

// Hooks libatspi's queue of news, with the direct connections of the programs on the
// desktop, to the unattended context, and the bus to the default one, where this program's
// own windows answer on it. Run where the default context is dispatched.
void hook_the_bus_for_the_reads() {
  atspi_set_main_context(unattended_context());
  atspi_dbus_connection_setup_with_g_main(atspi_get_a11y_bus(), g_main_context_default());
}

// Connects to the accessibility bus, with the news filter ahead of libatspi's own, and
// moves libatspi's queue of news off the default context, so that the GTK loop never
// works through it. False when the bus cannot be reached.
bool connect_to_bus() {
  DBusConnection* bus = atspi_get_a11y_bus();
  if (bus == nullptr) return false;
  dbus_connection_add_filter(bus, hold_news_for_the_reads, nullptr, nullptr);
  const int started = atspi_init();
  if (started != 0 && started != 1) return false;
  run_on_default_context(hook_the_bus_for_the_reads);
  joined_the_bus = true;
  return true;
}

// Runs `work` inside a dispatch of a main context of this thread's own. After each call it
// answers on a thread outside any dispatch, libatspi dispatches there whatever else came in
// on the accessibility bus: the bus it shares with GTK's accessibility bridge, whose handlers
// then ran on the reading thread, beside the GTK thread, over this program's own windows and
// the bridge's lists of who listens, which its signals change. Inside a dispatch it leaves
// that to the thread that dispatches the bus, the GTK thread.
void run_apart_from_the_bus(const std::function<void()>& work) {
  if (g_main_depth() > 0) return work();
  thread_local const std::unique_ptr<GMainContext, decltype(&g_main_context_unref)> own(g_main_context_new(),
                                                                                        g_main_context_unref);
  struct Run {
    const std::function<void()>& work;
    std::exception_ptr failed;
  } run{work, nullptr};
  GSource* source = g_idle_source_new();
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        auto& run = *static_cast<Run*>(data);
        try {
          run.work();
        } catch (...) {
          run.failed = std::current_exception();  // not thrown through GLib's frames
        }
        return G_SOURCE_REMOVE;
      },
      &run, nullptr);
  g_source_attach(source, own.get());
  g_source_unref(source);
  g_main_context_iteration(own.get(), FALSE);
  if (run.failed) std::rethrow_exception(run.failed);
}

template <class Work>
auto apart_from_the_bus(Work&& work) -> decltype(work()) {
  using Value = decltype(work());
  if constexpr (std::is_void_v<Value>) {
    run_apart_from_the_bus(work);
  } else {
    std::optional<Value> value;
    run_apart_from_the_bus([&] { value.emplace(work()); });
    return std::move(*value);
  }
}

// Holds the lock for one use of an element, its program's direct connection kept private.
class AtspiCall {
 public:
  explicit AtspiCall(AtspiAccessible* object = nullptr) : lock_(atspi_lock) {
    if (uses_on_this_thread++ == 0) retire_vanished_programs();
    if (object != nullptr) keep_private(ATSPI_OBJECT(object)->app);
  }
  ~AtspiCall() { --uses_on_this_thread; }
  AtspiCall(const AtspiCall&) = delete;
  AtspiCall& operator=(const AtspiCall&) = delete;

 private:
  std::lock_guard<std::recursive_mutex> lock_;
};

constexpr std::uint32_t custom_type = 50025;
// A field's value as far as anyone shows it: a long document's whole text is not read.
constexpr std::size_t value_characters = 10000;

using Accessible = GObjectPtr<AtspiAccessible>;

std::string utf8(const char* text) { return text == nullptr ? std::string() : text::to_valid_utf8(text); }

std::optional<std::string> take_text(gchar* text, GError* error) {
  GErrorPtr owned_error(error);
  GText owned(text);
  if (error != nullptr || text == nullptr) return std::nullopt;
  return utf8(text);
}

// Whether a call failed only because its answer did not come in time: libatspi keeps no more
// of D-Bus's NoReply than its text, in an error domain its headers do not name.
bool went_unanswered(const GError* error) {
  return error->domain == g_quark_from_static_string("atspi_error") &&
         g_str_has_prefix(error->message, "Did not receive a reply");
}

platform::AccessibilityError error_of(GError* error, const char* fallback) {
  GErrorPtr owned(error);
  return {message_of(error, fallback), error != nullptr ? static_cast<std::uint32_t>(error->code) : 0};
}

bool is_one_of(AtspiRole role, std::initializer_list<AtspiRole> roles) {
  for (AtspiRole r : roles)
    if (r == role) return true;
  return false;
}

// Roles whose click is a toggle, a selection or an expansion rather than an invocation, as
// the controls they stand for offer it.
bool toggles(AtspiRole role) {
  return is_one_of(role, {ATSPI_ROLE_CHECK_BOX, ATSPI_ROLE_TOGGLE_BUTTON, ATSPI_ROLE_CHECK_MENU_ITEM});
}
bool selects(AtspiRole role) {
  return is_one_of(role, {ATSPI_ROLE_RADIO_BUTTON, ATSPI_ROLE_RADIO_MENU_ITEM, ATSPI_ROLE_PAGE_TAB,
                          ATSPI_ROLE_LIST_ITEM, ATSPI_ROLE_TREE_ITEM, ATSPI_ROLE_TABLE_ROW});
}

std::set<std::string> interfaces_of(AtspiAccessible* object) {
  std::set<std::string> names;
  GArray* listed = atspi_accessible_get_interfaces(object);
  if (listed == nullptr) return names;
  for (guint i = 0; i < listed->len; ++i) {
    gchar* name = g_array_index(listed, gchar*, i);
    names.insert(name);
    g_free(name);
  }
  g_array_free(listed, TRUE);
  return names;
}

// The screen extents of the elements one search found, asked for all at once when the first
// of them is asked where it is: whoever reads one element's place reads the others' next.
class ExtentBatch {
 public:
  ExtentBatch(DBusConnection* bus, std::string bus_name) : bus_(bus), bus_name_(std::move(bus_name)) {}
  std::size_t add(std::string path) {
    paths_.push_back(std::move(path));
    return paths_.size() - 1;
  }
  std::optional<platform::Rect> extents(std::size_t index) {
    if (!read_) {
      read_ = true;
      extents_ = read_screen_extents(bus_, bus_name_.c_str(), paths_);
    }
    return index < extents_.size() ? extents_[index] : std::nullopt;
  }

 private:
  DBusConnection* bus_;
  std::string bus_name_;
  std::vector<std::string> paths_;
  bool read_ = false;
  std::vector<std::optional<platform::Rect>> extents_;
};

class AtspiElement final : public platform::AccessibleElement {
 public:
  explicit AtspiElement(Accessible object) : object_(std::move(object)) {}

  std::optional<std::uint32_t> process_id() override {

    return apart_from_the_bus([&]() -> std::optional<std::uint32_t> {
      const AtspiCall call(object_.get());
      GError* error = nullptr;
      const guint pid = atspi_accessible_get_process_id(object_.get(), &error);
      if (error != nullptr) {
        g_error_free(error);
        return std::nullopt;
      }
      return pid;

    });

  }

  std::optional<platform::Rect> bounding_rect() override {

    return apart_from_the_bus([&]() -> std::optional<platform::Rect> {
      const AtspiCall call(object_.get());
      if (rect_read_) return rect_;
      rect_read_ = true;
      if (!has_interface("Component")) return std::nullopt;
      if (batch_) return rect_ = batch_->extents(batch_index_);
      GError* error = nullptr;
      AtspiRect* r = atspi_component_get_extents(ATSPI_COMPONENT(object_.get()), ATSPI_COORD_TYPE_SCREEN, &error);
      GErrorPtr owned_error(error);
      if (r == nullptr) return std::nullopt;
      rect_ = platform::Rect{r->x, r->y, r->x + r->width, r->y + r->height};
      g_free(r);
      return rect_;

    });

  }

  std::unique_ptr<platform::AccessibleElement> parent() override {

    return apart_from_the_bus([&]() -> std::unique_ptr<platform::AccessibleElement> {
      const AtspiCall call(object_.get());
      GError* error = nullptr;
      Accessible up(atspi_accessible_get_parent(object_.get(), &error));
      GErrorPtr owned(error);
      if (!up || error != nullptr) return nullptr;
      return std::make_unique<AtspiElement>(std::move(up));

    });

  }

  std::optional<std::uint32_t> control_type() override {

    return apart_from_the_bus([&]() -> std::optional<std::uint32_t> {
      const AtspiCall call(object_.get());
      const auto r = role();
      if (!r) return std::nullopt;
      switch (*r) {
        case ATSPI_ROLE_PUSH_BUTTON:
        case ATSPI_ROLE_TOGGLE_BUTTON:
          return type::button;
        case ATSPI_ROLE_LINK:
          return type::hyperlink;
        case ATSPI_ROLE_MENU_ITEM:
        case ATSPI_ROLE_CHECK_MENU_ITEM:
        case ATSPI_ROLE_RADIO_MENU_ITEM:
          return type::menu_item;
        case ATSPI_ROLE_PAGE_TAB:
          return type::tab_item;
        case ATSPI_ROLE_LIST_ITEM:
          return type::list_item;
        case ATSPI_ROLE_TREE_ITEM:
          return type::tree_item;
        case ATSPI_ROLE_CHECK_BOX:
          return type::check_box;
        case ATSPI_ROLE_RADIO_BUTTON:
          return type::radio_button;
        case ATSPI_ROLE_TEXT:
          // A text view is a document; a one-line entry is an edit field.
          return has_state(ATSPI_STATE_MULTI_LINE) ? type::document : type::edit;
        case ATSPI_ROLE_ENTRY:
        case ATSPI_ROLE_PASSWORD_TEXT:
        case ATSPI_ROLE_SPIN_BUTTON:
          return type::edit;
        case ATSPI_ROLE_COMBO_BOX:
          return type::combo_box;
        case ATSPI_ROLE_DOCUMENT_FRAME:
        case ATSPI_ROLE_DOCUMENT_WEB:
        case ATSPI_ROLE_DOCUMENT_TEXT:
          return type::document;
        case ATSPI_ROLE_TABLE_ROW:
          return type::data_item;
        case ATSPI_ROLE_MENU:
          return type::menu;
        case ATSPI_ROLE_HEADING:
          return type::header;
        case ATSPI_ROLE_LABEL:
        case ATSPI_ROLE_STATIC:
          return type::text;
        case ATSPI_ROLE_FRAME:
        case ATSPI_ROLE_WINDOW:
        case ATSPI_ROLE_DIALOG:
        case ATSPI_ROLE_FILE_CHOOSER:
        case ATSPI_ROLE_ALERT:
          return type::window;
        case ATSPI_ROLE_PANEL:
        case ATSPI_ROLE_FILLER:
        case ATSPI_ROLE_SECTION:
          return type::group;
        default:
          return custom_type;
      }

    });

  }

  std::optional<std::string> name() override {

    return apart_from_the_bus([&]() -> std::optional<std::string> {
      const AtspiCall call(object_.get());
      if (!name_) {
        GError* error = nullptr;
        name_ = take_text(atspi_accessible_get_name(object_.get(), &error), error);
      }
      return name_;

    });

  }

  std::unique_ptr<platform::AccessibleElement> labeled_by() override {

    return apart_from_the_bus([&]() -> std::unique_ptr<platform::AccessibleElement> {
      const AtspiCall call(object_.get());
      GError* error = nullptr;
      GArray* relations = atspi_accessible_get_relation_set(object_.get(), &error);
      GErrorPtr owned_error(error);
      if (relations == nullptr) return nullptr;
      std::unique_ptr<platform::AccessibleElement> label;
      for (guint i = 0; i < relations->len; ++i) {
        AtspiRelation* relation = g_array_index(relations, AtspiRelation*, i);
        if (!label && atspi_relation_get_relation_type(relation) == ATSPI_RELATION_LABELLED_BY &&
            atspi_relation_get_n_targets(relation) > 0)
          label = std::make_unique<AtspiElement>(Accessible(atspi_relation_get_target(relation, 0)));
        g_object_unref(relation);
      }
      g_array_free(relations, TRUE);
      return label;

    });

  }

  std::optional<std::string> help_text() override {

    return apart_from_the_bus([&]() -> std::optional<std::string> {
      const AtspiCall call(object_.get());
      if (!description_) {
        GError* error = nullptr;
        description_ = take_text(atspi_accessible_get_description(object_.get(), &error), error);
      }
      return description_;

    });

  }

  std::optional<std::string> aria_role() override {

    return apart_from_the_bus([&]() -> std::optional<std::string> {
      const AtspiCall call(object_.get());
      const auto r = role();
      if (!r) return std::nullopt;
      if (*r == ATSPI_ROLE_DIALOG || *r == ATSPI_ROLE_FILE_CHOOSER) return "dialog";
      if (*r == ATSPI_ROLE_ALERT) return "alertdialog";
      return std::string();

    });

  }

  std::optional<bool> has_keyboard_focus() override { return state(ATSPI_STATE_FOCUSED); }
  std::optional<bool> is_keyboard_focusable() override { return state(ATSPI_STATE_FOCUSABLE); }
  std::optional<bool> is_password() override {
    return apart_from_the_bus([&]() -> std::optional<bool> {
      const AtspiCall call(object_.get());
      const auto r = role();
      if (!r) return std::nullopt;
      return *r == ATSPI_ROLE_PASSWORD_TEXT;
    });
  }
  std::optional<bool> is_enabled() override {
    return apart_from_the_bus([&]() -> std::optional<bool> {
      const AtspiCall call(object_.get());
      if (!states()) return std::nullopt;
      return has_state(ATSPI_STATE_ENABLED) && has_state(ATSPI_STATE_SENSITIVE);
    });
  }
  std::optional<bool> is_offscreen() override {
    return apart_from_the_bus([&]() -> std::optional<bool> {
      const AtspiCall call(object_.get());
      if (!states()) return std::nullopt;
      return !(has_state(ATSPI_STATE_SHOWING) && has_state(ATSPI_STATE_VISIBLE));
    });
  }

  std::optional<std::string> framework() override {

    return apart_from_the_bus([&]() -> std::optional<std::string> {
      const AtspiCall call(object_.get());
      GError* error = nullptr;
      auto toolkit = take_text(atspi_accessible_get_toolkit_name(object_.get(), &error), error);
      // Chromium's own widgets, as the program's click rules know them.
      if (toolkit == "Chromium") return "Chrome";
      return toolkit;

    });

  }

  std::optional<bool> has_pattern(platform::Pattern pattern) override {

    return apart_from_the_bus([&]() -> std::optional<bool> {
      const AtspiCall call(object_.get());
      const auto r = role();
      if (!r) return std::nullopt;
      switch (pattern) {
        case platform::Pattern::invoke:
          return has_actions() && !toggles(*r) && !selects(*r) && !expandable();
        case platform::Pattern::toggle:
          return has_actions() && toggles(*r);
        case platform::Pattern::selection_item:
          return selects(*r);
        case platform::Pattern::expand_collapse:
          return has_actions() && expandable();
        case platform::Pattern::legacy_accessible:
          return has_actions();
        case platform::Pattern::value:
          return has_interface("Text") || has_interface("Value") || is_choice();
        case platform::Pattern::text:
          return has_interface("Text");
      }
      return false;

    });

  }

  runtime::Result<platform::ElementList, platform::AccessibilityError> find_all(const platform::Condition& condition, std::size_t limit) override;

  AtspiAccessible* object() const { return object_.get(); }
  // What the program's cache already told about this element.
  void remember(const CachedObject& cached) {
    role_read_ = true;
    role_ = static_cast<AtspiRole>(cached.role);
    name_ = cached.name;
    description_ = cached.description;
    states_ = cached.states;
    interfaces_ = cached.interfaces;
  }
  void locate_with(std::shared_ptr<ExtentBatch> batch) {
    batch_index_ = batch->add(ATSPI_OBJECT(object_.get())->path);
    batch_ = std::move(batch);
  }

  bool invoke() override { return has_pattern(platform::Pattern::invoke) == true && do_action(); }
  bool toggle() override { return has_pattern(platform::Pattern::toggle) == true && do_action(); }
  bool expand() override { return has_pattern(platform::Pattern::expand_collapse) == true && do_action(); }
  bool do_default_action() override { return has_pattern(platform::Pattern::legacy_accessible) == true && do_action(); }

  bool select() override {

    return apart_from_the_bus([&]() -> bool {
      const AtspiCall call(object_.get());
      if (has_pattern(platform::Pattern::selection_item) != true) return false;
      GError* error = nullptr;
      Accessible parent(atspi_accessible_get_parent(object_.get(), &error));
      GErrorPtr parent_error(error);
      error = nullptr;
      const gint index = atspi_accessible_get_index_in_parent(object_.get(), &error);
      GErrorPtr index_error(error);
      if (parent && index >= 0 && interfaces_of(parent.get()).contains("Selection")) {
        error = nullptr;
        const gboolean done = atspi_selection_select_child(ATSPI_SELECTION(parent.get()), index, &error);
        GErrorPtr select_error(error);
        if (done) return true;
      }
      // Radio buttons and tabs outside a selection container select themselves when clicked.
      return has_actions() && do_action();

    });

  }

  bool set_focus() override {

    return apart_from_the_bus([&]() -> bool {
      const AtspiCall call(object_.get());
      if (!has_interface("Component")) return false;
      GError* error = nullptr;
      const gboolean done = atspi_component_grab_focus(ATSPI_COMPONENT(object_.get()), &error);
      GErrorPtr owned(error);
      return done && error == nullptr;

    });

  }

  std::optional<std::string> value() override {

    return apart_from_the_bus([&]() -> std::optional<std::string> {
      const AtspiCall call(object_.get());
      if (is_choice()) return chosen();
      if (has_interface("Text")) {
        auto text = document_text(value_characters);
        if (!text) return std::nullopt;
        return *text;
      }
      if (!has_interface("Value")) return std::nullopt;
      GError* error = nullptr;
      const double current = atspi_value_get_current_value(ATSPI_VALUE(object_.get()), &error);
      if (error != nullptr) {
        g_error_free(error);
        return std::nullopt;
      }
      if (std::isfinite(current) && current == std::floor(current)) return fmt::format("{:.0f}", current);
      return fmt::format("{}", current);

    });

  }

  std::optional<bool> is_read_only() override {

    return apart_from_the_bus([&]() -> std::optional<bool> {
      const AtspiCall call(object_.get());
      if (!states()) return std::nullopt;
      if (has_state(ATSPI_STATE_READ_ONLY)) return true;
      // A text shown but not editable, such as a selectable label or a locked entry.
      if (has_interface("Text")) return !has_interface("EditableText") || !has_state(ATSPI_STATE_EDITABLE);
      return false;

    });

  }

  bool set_value(std::string_view text) override {

    return apart_from_the_bus([&]() -> bool {
      const AtspiCall call(object_.get());
      const std::string contents(text);
      if (has_interface("EditableText")) {
        GError* error = nullptr;
        const gboolean done =
            atspi_editable_text_set_text_contents(ATSPI_EDITABLE_TEXT(object_.get()), contents.c_str(), &error);
        GErrorPtr owned(error);
        return done && error == nullptr;
      }
      if (is_choice()) return choose(contents);
      if (has_interface("Value")) {
        double number = 0;
        const auto [end, problem] = std::from_chars(contents.data(), contents.data() + contents.size(), number);
        if (problem != std::errc() || end != contents.data() + contents.size()) return false;
        GError* error = nullptr;
        const gboolean done = atspi_value_set_current_value(ATSPI_VALUE(object_.get()), number, &error);
        GErrorPtr owned(error);
        return done && error == nullptr;
      }
      return false;

    });

  }

  runtime::Result<std::string, platform::AccessibilityError> document_text(std::size_t max_characters) override {

    return apart_from_the_bus([&]() -> runtime::Result<std::string, platform::AccessibilityError> {
      const AtspiCall call(object_.get());
      if (!has_interface("Text")) return runtime::Failure<platform::AccessibilityError>{{"This element holds no text.", 0}};
      GError* error = nullptr;
      const gint count = atspi_text_get_character_count(ATSPI_TEXT(object_.get()), &error);
      if (error != nullptr) return runtime::Failure<platform::AccessibilityError>{error_of(error, "The text cannot be read.")};
      const gint end = static_cast<gint>(std::min<std::size_t>(static_cast<std::size_t>(std::max(count, 0)), max_characters));
      gchar* text = atspi_text_get_text(ATSPI_TEXT(object_.get()), 0, end, &error);
      if (error != nullptr || text == nullptr) {
        g_free(text);
        return runtime::Failure<platform::AccessibilityError>{error_of(error, "The text cannot be read.")};
      }
      return *take_text(text, nullptr);

    });

  }

  bool has_text() override {

    return apart_from_the_bus([&]() -> bool {
      const AtspiCall call(object_.get());
      return has_interface("Text");

    });

  }

  std::optional<std::size_t> selection_start() override {

    return apart_from_the_bus([&]() -> std::optional<std::size_t> {
      const AtspiCall call(object_.get());
      if (!has_interface("Text")) return std::nullopt;
      AtspiText* text = ATSPI_TEXT(object_.get());
      GError* error = nullptr;
      if (atspi_text_get_n_selections(text, &error) > 0 && error == nullptr) {
        AtspiRange* range = atspi_text_get_selection(text, 0, &error);
        if (range != nullptr && error == nullptr) {
          const std::size_t start = static_cast<std::size_t>(std::max(0, std::min(range->start_offset, range->end_offset)));
          g_free(range);
          return start;
        }
        g_free(range);
      }
      GErrorPtr selection_error(error);
      error = nullptr;
      const gint caret = atspi_text_get_caret_offset(text, &error);
      GErrorPtr caret_error(error);
      if (error != nullptr || caret < 0) return std::nullopt;
      return static_cast<std::size_t>(caret);

    });

  }

  std::optional<std::string> text_range(std::size_t start, std::size_t end) override {

    return apart_from_the_bus([&]() -> std::optional<std::string> {
      const AtspiCall call(object_.get());
      if (!has_interface("Text")) return std::nullopt;
      GError* error = nullptr;
      gchar* text = atspi_text_get_text(ATSPI_TEXT(object_.get()), static_cast<gint>(start),
                                        static_cast<gint>(std::max(start, end)), &error);
      return take_text(text, error);

    });

  }

  // The same object path in the same program's bus connection.
  bool same_as(platform::AccessibleElement& other) override {
    return apart_from_the_bus([&]() -> bool {
      auto* atspi = dynamic_cast<AtspiElement*>(&other);
      if (atspi == nullptr) return false;
      const AtspiCall call(object_.get());
      const AtspiObject* mine = ATSPI_OBJECT(object_.get());
      const AtspiObject* theirs = ATSPI_OBJECT(atspi->object_.get());
      if (mine == theirs) return true;
      if (mine->app == nullptr || theirs->app == nullptr || mine->path == nullptr || theirs->path == nullptr) return false;
      return std::string_view(mine->app->bus_name ? mine->app->bus_name : "") ==
                 std::string_view(theirs->app->bus_name ? theirs->app->bus_name : "") &&
             std::string_view(mine->path) == theirs->path;
    });
  }

 private:
  std::optional<AtspiRole> role() {
    if (!role_read_) {
      role_read_ = true;
      GError* error = nullptr;
      const AtspiRole r = atspi_accessible_get_role(object_.get(), &error);
      if (error == nullptr) role_ = r;
      GErrorPtr owned(error);
    }
    return role_;
  }

  // The root of another program's tree that hangs below this element, as a web view's page
  // (in a process of its own) hangs below the filler that stands for the view in its window;
  // none for anything else. Only a filler with one child is asked which program that is.
  Accessible embedded_program() {
    return apart_from_the_bus([&]() -> Accessible {
      if (role() != ATSPI_ROLE_FILLER) return nullptr;
      const AtspiCall call(object_.get());
      GError* error = nullptr;
      const gint count = atspi_accessible_get_child_count(object_.get(), &error);
      GErrorPtr count_error(error);
      if (error != nullptr || count != 1) return nullptr;
      error = nullptr;
      Accessible child(atspi_accessible_get_child_at_index(object_.get(), 0, &error));
      GErrorPtr child_error(error);
      if (!child || ATSPI_OBJECT(child.get())->app == ATSPI_OBJECT(object_.get())->app) return nullptr;
      return child;
    });
  }

  // The state bits, read once; none for an element whose program is gone.
  std::optional<std::uint64_t> states() {
    if (!states_) {
      GObjectPtr<AtspiStateSet> set(atspi_accessible_get_state_set(object_.get()));
      if (!set || atspi_state_set_contains(set.get(), ATSPI_STATE_DEFUNCT)) return std::nullopt;
      std::uint64_t bits = 0;
      GArray* listed = atspi_state_set_get_states(set.get());
      for (guint i = 0; listed != nullptr && i < listed->len; ++i) {
        const auto state = static_cast<unsigned>(g_array_index(listed, AtspiStateType, i));
        if (state < 64) bits |= std::uint64_t{1} << state;
      }
      if (listed != nullptr) g_array_free(listed, TRUE);
      states_ = bits;
    }
    return states_;
  }
  bool has_state(AtspiStateType state) {
    const auto bits = states();
    return bits && (*bits >> state & 1) != 0;
  }
  std::optional<bool> state(AtspiStateType s) {
    return apart_from_the_bus([&]() -> std::optional<bool> {
      const AtspiCall call(object_.get());
      if (!states()) return std::nullopt;
      return has_state(s);
    });
  }

  bool has_interface(std::string_view name) {

    return apart_from_the_bus([&]() -> bool {
      const AtspiCall call(object_.get());
      if (!interfaces_) interfaces_ = interfaces_of(object_.get());
      return interfaces_->contains(std::string(name));

    });

  }

  bool has_actions() {
    if (!action_count_) {
      action_count_ = 0;
      if (has_interface("Action")) {
        GError* error = nullptr;
        const gint n = atspi_action_get_n_actions(ATSPI_ACTION(object_.get()), &error);
        GErrorPtr owned(error);
        if (error == nullptr) action_count_ = std::max(n, 0);
      }
    }
    return *action_count_ > 0;
  }

  bool expandable() { return has_state(ATSPI_STATE_EXPANDABLE) && !has_state(ATSPI_STATE_EXPANDED); }

  // A drop-down list whose options are picked through its selection.
  bool is_choice() { return role() == ATSPI_ROLE_COMBO_BOX && has_interface("Selection"); }

  // The options of a choice: the items of its pop-up menu or list, else its own children.
  std::vector<Accessible> options() {
    std::vector<Accessible> found;
    GError* error = nullptr;
    Accessible first(atspi_accessible_get_child_at_index(object_.get(), 0, &error));
    GErrorPtr owned(error);
    AtspiAccessible* holder = object_.get();
    if (first) {
      error = nullptr;
      const AtspiRole first_role = atspi_accessible_get_role(first.get(), &error);
      GErrorPtr role_error(error);
      if (first_role == ATSPI_ROLE_MENU || first_role == ATSPI_ROLE_LIST) holder = first.get();
    }
    error = nullptr;
    const gint count = atspi_accessible_get_child_count(holder, &error);
    GErrorPtr count_error(error);
    for (gint i = 0; i < count; ++i) {
      GError* child_error = nullptr;
      found.emplace_back(atspi_accessible_get_child_at_index(holder, i, &child_error));
      GErrorPtr owned_child_error(child_error);
    }
    return found;
  }

  std::optional<std::string> chosen() {
    GError* error = nullptr;
    Accessible selected(atspi_selection_get_selected_child(ATSPI_SELECTION(object_.get()), 0, &error));
    GErrorPtr owned(error);
    if (!selected) return std::string();
    error = nullptr;
    return take_text(atspi_accessible_get_name(selected.get(), &error), error);
  }

  // Picks the option whose name is `name`, letter case aside.
  bool choose(const std::string& name) {
    GText wanted(g_utf8_casefold(name.c_str(), -1));
    const std::vector<Accessible> all = options();
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (!all[i]) continue;
      GError* error = nullptr;
      const auto option = take_text(atspi_accessible_get_name(all[i].get(), &error), error);
      if (!option) continue;
      GText folded(g_utf8_casefold(option->c_str(), -1));
      if (std::string_view(folded.get()) != std::string_view(wanted.get())) continue;
      error = nullptr;
      const gboolean done = atspi_selection_select_child(ATSPI_SELECTION(object_.get()), static_cast<gint>(i), &error);
      GErrorPtr select_error(error);
      return done && error == nullptr;
    }
    return false;
  }

  // The first action is the one a toolkit names for the control's own click. A program that
  // carries out the click before it answers (a web page, through its click handlers) may
  // answer after libatspi stopped waiting: the click was delivered all the same, so it counts
  // as done, and the caller tries no other way of clicking, which would click a second time.
  bool do_action() {
    return apart_from_the_bus([&]() -> bool {
      const AtspiCall call(object_.get());
      GError* error = nullptr;
      const gboolean done = atspi_action_do_action(ATSPI_ACTION(object_.get()), 0, &error);
      GErrorPtr owned(error);
      if (error != nullptr) return went_unanswered(error);
      return done;
    });
  }

  Accessible object_;
  bool role_read_ = false;
  std::optional<AtspiRole> role_;
  std::optional<std::uint64_t> states_;
  std::optional<std::set<std::string>> interfaces_;
  std::optional<int> action_count_;
  std::optional<std::string> name_;
  std::optional<std::string> description_;
  bool rect_read_ = false;
  std::optional<platform::Rect> rect_;
  std::shared_ptr<ExtentBatch> batch_;
  std::size_t batch_index_ = 0;
};

// Takes each descendant in turn; false when it wants no more.
using Visit = std::function<bool(Accessible)>;
// How deep programs may hang inside one another's windows (a page inside its browser's
// window); deeper counts as a loop.
constexpr int embedding_depth = 4;
// How many descendants one collection call brings: a window of a hundred thousand rows is
// read a page at a time, and only as far as the reader wants.
constexpr gint collection_page = 500;

// Descendants in document order, child by child, until `visit` wants no more; false when a
// read failed.
bool walk_children(AtspiAccessible* parent, const Visit& visit, bool& more, GError** error) {
  const gint count = atspi_accessible_get_child_count(parent, error);
  if (*error != nullptr || count < 0) return false;
  for (gint i = 0; i < count && more; ++i) {
    Accessible child(atspi_accessible_get_child_at_index(parent, i, error));
    if (*error != nullptr) return false;
    if (!child) continue;
    AtspiAccessible* raw = child.get();
    GObjectPtr<AtspiAccessible> kept(static_cast<AtspiAccessible*>(g_object_ref(raw)));
    more = visit(std::move(child));
    if (more && !walk_children(kept.get(), visit, more, error)) return false;
  }
  return true;
}

// Descendants in document order through the program's collection interface, a page at a
// time, until `visit` wants no more or the descendants end; false when not even the first
// page could be read. A later page that fails ends the walk with what was read.
bool visit_collection(AtspiAccessible* root, const Visit& visit) {
  GObjectPtr<AtspiMatchRule> everything(atspi_match_rule_new(nullptr, ATSPI_Collection_MATCH_ALL, nullptr,
                                                             ATSPI_Collection_MATCH_ALL, nullptr,
                                                             ATSPI_Collection_MATCH_ALL, nullptr,
                                                             ATSPI_Collection_MATCH_ALL, FALSE));
  Accessible last;
  while (true) {
    GError* error = nullptr;
    GArray* page = last ? atspi_collection_get_matches_from(ATSPI_COLLECTION(root), last.get(), everything.get(),
                                                            ATSPI_Collection_SORT_ORDER_CANONICAL,
                                                            ATSPI_Collection_TREE_INORDER, collection_page, TRUE, &error)
                        : atspi_collection_get_matches(ATSPI_COLLECTION(root), everything.get(),
                                                       ATSPI_Collection_SORT_ORDER_CANONICAL, collection_page, TRUE,
                                                       &error);
    GErrorPtr owned_error(error);
    if (page == nullptr) return last != nullptr;
    bool more = true;
    bool new_ones = false;
    Accessible previous = std::move(last);
    for (guint i = 0; i < page->len; ++i) {
      Accessible object(g_array_index(page, AtspiAccessible*, i));
      // A page that goes on from an object may begin with that object again.
      if (!object || object.get() == previous.get()) continue;
      last.reset(static_cast<AtspiAccessible*>(g_object_ref(object.get())));
      new_ones = true;
      if (more) more = visit(std::move(object));
    }
    const bool full = page->len >= static_cast<guint>(collection_page);
    g_array_free(page, TRUE);
    if (!more || !full || !new_ones) return true;
  }
}

// Descendants in document order, through the program's collection interface when it has
// one, else child by child, until `visit` wants no more. An error only when nothing at all
// could be read: a walk that fails part way keeps what it read. Another program's tree
// embedded below one of them is not among them: each program's collection ends at its own
// elements.
std::optional<platform::AccessibilityError> visit_descendants(AtspiAccessible* root, const Visit& visit) {
  if (interfaces_of(root).contains("Collection") && visit_collection(root, visit)) return std::nullopt;
  bool visited = false;
  const Visit counting = [&](Accessible object) {
    visited = true;
    return visit(std::move(object));
  };
  GError* error = nullptr;
  bool more = true;
  if (!walk_children(root, counting, more, &error) && !visited)
    return error_of(error, "The window's elements cannot be listed.");
  GErrorPtr owned(error);
  return std::nullopt;
}

// The tree of a program embedded in another's window, `top` (its root there) first. The root a
// web view's page hangs from offers no collection, its children do.
void visit_embedded(Accessible top, const Visit& visit) {
  apart_from_the_bus([&]() {
    const AtspiCall call(top.get());
    GObjectPtr<AtspiAccessible> kept(static_cast<AtspiAccessible*>(g_object_ref(top.get())));
    if (!visit(std::move(top))) return;
    GError* error = nullptr;
    const gint count = atspi_accessible_get_child_count(kept.get(), &error);
    GErrorPtr owned(error);
    for (gint i = 0; i < count; ++i) {
      error = nullptr;
      Accessible child(atspi_accessible_get_child_at_index(kept.get(), i, &error));
      GErrorPtr child_error(error);
      if (!child) continue;
      GObjectPtr<AtspiAccessible> held(static_cast<AtspiAccessible*>(g_object_ref(child.get())));
      if (!visit(std::move(child))) return;
      (void)visit_descendants(held.get(), visit);  // a child that cannot be read adds nothing
    }
  });
}

runtime::Result<platform::ElementList, platform::AccessibilityError> AtspiElement::find_all(const platform::Condition& condition,
                                                                        std::size_t limit) {

  return apart_from_the_bus([&]() -> runtime::Result<platform::ElementList, platform::AccessibilityError> {
    const AtspiCall call(object_.get());
    if (limit == 0) return platform::ElementList{};
    AtspiApplication* const program = ATSPI_OBJECT(object_.get())->app;
    if (program == nullptr) return runtime::Failure<platform::AccessibilityError>{{"The application no longer exists", 0}};
    // Held through the walk, which may see the program go.
    const GObjectPtr<AtspiApplication> app(static_cast<AtspiApplication*>(g_object_ref(program)));
    std::unordered_map<std::string, CachedObject> cache;
    if (app->bus != nullptr && app->bus_name != nullptr) cache = read_object_cache(app->bus, app->bus_name);

    std::vector<std::unique_ptr<AtspiElement>> matching;
    int embedded_depth = 0;
    Visit visit = [&](Accessible object) {
      if (matching.size() >= limit) return false;
      auto element = std::make_unique<AtspiElement>(std::move(object));
      const bool own = ATSPI_OBJECT(element->object())->app == app.get();
      if (auto cached = cache.find(ATSPI_OBJECT(element->object())->path); own && cached != cache.end())
        element->remember(cached->second);
      const bool matches = condition.matches(*element);
      Accessible embedded = embedded_depth < embedding_depth ? element->embedded_program() : Accessible();
      if (matches) matching.push_back(std::move(element));
      if (matching.size() >= limit) return false;
      if (!embedded) return true;
      // The embedded program's elements stand where its host shows them, in document order.
      ++embedded_depth;
      visit_embedded(std::move(embedded), visit);
      --embedded_depth;
      return matching.size() < limit;
    };
    const auto failed = visit_descendants(object_.get(), visit);
    if (failed) return runtime::Failure<platform::AccessibilityError>{*failed};

    if (!cache.empty() && app->bus != nullptr) {
      auto batch = std::make_shared<ExtentBatch>(app->bus, app->bus_name);
      for (auto& element : matching)
        if (ATSPI_OBJECT(element->object())->app == app.get() && element->has_interface("Component"))
          element->locate_with(batch);
    }

    platform::ElementList list;
    for (auto& element : matching) list.push_back(std::move(element));
    return list;

  });

}

// The element below `root` that has the keyboard focus, asked of its program in one
// collection call, so that a window of many rows is not walked for it: null when none has
// it; nothing when the program has no collection or the call failed.
std::optional<Accessible> focused_in_collection(AtspiAccessible* root) {
  if (!interfaces_of(root).contains("Collection")) return std::nullopt;
  GObjectPtr<AtspiStateSet> focused(atspi_state_set_new(nullptr));
  atspi_state_set_add(focused.get(), ATSPI_STATE_FOCUSED);
  GObjectPtr<AtspiMatchRule> rule(atspi_match_rule_new(focused.get(), ATSPI_Collection_MATCH_ALL, nullptr,
                                                       ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL,
                                                       nullptr, ATSPI_Collection_MATCH_ALL, FALSE));
  GError* error = nullptr;
  GArray* found = atspi_collection_get_matches(ATSPI_COLLECTION(root), rule.get(),
                                               ATSPI_Collection_SORT_ORDER_CANONICAL, 1, TRUE, &error);
  GErrorPtr owned_error(error);
  if (found == nullptr) return std::nullopt;
  std::vector<Accessible> matches;
  for (guint i = 0; i < found->len; ++i) matches.emplace_back(g_array_index(found, AtspiAccessible*, i));
  g_array_free(found, TRUE);
  if (matches.empty()) return Accessible();
  return std::move(matches.front());
}

Accessible application_of(std::uint32_t process_id) {
  Accessible desktop(atspi_get_desktop(0));
  if (!desktop) return nullptr;
  GError* error = nullptr;
  const gint count = atspi_accessible_get_child_count(desktop.get(), &error);
  GErrorPtr owned(error);
  for (gint i = 0; i < count && error == nullptr; ++i) {
    Accessible app(atspi_accessible_get_child_at_index(desktop.get(), i, &error));
    if (!app) continue;
    keep_private(ATSPI_OBJECT(app.get())->app);
    GError* pid_error = nullptr;
    const guint pid = atspi_accessible_get_process_id(app.get(), &pid_error);
    GErrorPtr owned_pid_error(pid_error);
    if (pid_error == nullptr && pid == process_id) return app;
  }
  return nullptr;
}

// Of the program's top-level windows, the one with the window's title, else the active one,
// else the first.
Accessible frame_of(AtspiAccessible* app, const std::string& title) {
  keep_private(ATSPI_OBJECT(app)->app);
  GError* error = nullptr;
  const gint count = atspi_accessible_get_child_count(app, &error);
  GErrorPtr owned(error);
  Accessible first;
  Accessible active;
  for (gint i = 0; i < count && error == nullptr; ++i) {
    Accessible frame(atspi_accessible_get_child_at_index(app, i, &error));
    if (!frame) continue;
    GError* name_error = nullptr;
    if (take_text(atspi_accessible_get_name(frame.get(), &name_error), name_error) == title) return frame;
    GObjectPtr<AtspiStateSet> states(atspi_accessible_get_state_set(frame.get()));
    if (!active && states && atspi_state_set_contains(states.get(), ATSPI_STATE_ACTIVE))
      active.reset(static_cast<AtspiAccessible*>(g_object_ref(frame.get())));
    if (!first) first = std::move(frame);
  }
  return active ? std::move(active) : std::move(first);
}

}  // namespace

bool run_apart_from_reads(const std::function<void()>& work) {
  std::unique_lock lock(atspi_lock, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  work();
  if (!joined_the_bus) return true;
  hook_the_bus_for_the_reads();
  for (const auto& [name, app] : known_programs()) unhook_direct_connection(app.get());
  return true;
}

bool AtspiAccessibility::available() {

  return apart_from_the_bus([&]() -> bool {
    const AtspiCall call;
    // Connected on first use, so that a process that never reads the screen never joins the bus.
    static const bool connected = connect_to_bus();
    return connected;

  });

}

std::unique_ptr<platform::AccessibleElement> AtspiAccessibility::window_element(platform::WindowId window) {

  return apart_from_the_bus([&]() -> std::unique_ptr<platform::AccessibleElement> {
    if (!available()) return nullptr;
    auto& windows = platform::window_manager();
    const auto pid = windows.window_process_id(window);
    if (!pid) return nullptr;
    const std::string title = windows.window_title(window);
    const AtspiCall call;
    Accessible app = application_of(*pid);
    if (!app) return nullptr;
    // Asking this program's own tree over the bus from a worker thread can wait on the thread
    // that answers it; its program object tells whose window it is without that.
    if (*pid == platform::this_process_id()) return std::make_unique<AtspiElement>(std::move(app));
    Accessible frame = frame_of(app.get(), title);
    if (!frame) return nullptr;
    return std::make_unique<AtspiElement>(std::move(frame));

  });

}

std::unique_ptr<platform::AccessibleElement> AtspiAccessibility::focused_element() {

  return apart_from_the_bus([&]() -> std::unique_ptr<platform::AccessibleElement> {
    const auto window = platform::window_manager().foreground_window();
    if (!window) return nullptr;
    auto root = window_element(*window);
    // This program's own window: whose it is is all that may be asked (see window_element).
    if (!root || root->process_id() == platform::this_process_id()) return root;
    if (auto* atspi_root = dynamic_cast<AtspiElement*>(root.get())) {
      const AtspiCall call(atspi_root->object());
      if (auto asked = focused_in_collection(atspi_root->object())) {
        if (!*asked) return nullptr;
        return std::make_unique<AtspiElement>(std::move(*asked));
      }
    }
    auto focused = root->find_all(platform::Condition::focusable(), SIZE_MAX);
    if (!focused) return nullptr;
    for (auto& element : *focused)
      if (element->has_keyboard_focus() == true) return std::move(element);
    return nullptr;

  });

}

}  // namespace tirnel::platform_linux
