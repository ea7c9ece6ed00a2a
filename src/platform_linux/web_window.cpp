#include "platform_linux/web_window.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform_linux/app_scheme.h"
#include "platform_linux/drawn_shape.h"
#include "platform_linux/glib_handles.h"
#include "platform_linux/x11_frame.h"
#include "runtime/log.h"

namespace tirnel::platform_linux {
namespace {

constexpr const char* bridge_handler = "tirnel";

// A value as a script literal: JSON, with everything outside ASCII escaped (so line and
// paragraph separators cannot end the script's line) and broken UTF-8 replaced.
std::string script_literal(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
}

std::string event_script(std::string_view event, const nlohmann::ordered_json& payload) {
  return fmt::format("window.__TIRNEL__.__event({},{});", script_literal(std::string(event)), script_literal(payload));
}

// The view's own core, for what reaches a window through its view alone (a download).
constexpr const char* core_key = "tirnel-web-view-core";

// What the window's signal handlers and the answers still in flight share. Lives as long
// as the HostWindow; the native pointers go null when the window is destroyed.
class WebViewCore : public std::enable_shared_from_this<WebViewCore> {
 public:
  WebViewCore(std::string label, bool transparent, shell::HostClient& client)
      : label_(std::move(label)), transparent_(transparent), client_(client) {}

  const std::string& label() const { return label_; }
  GtkWidget* window() const { return window_; }
  WebKitWebView* view() const { return view_; }

  void attach(GtkWidget* window, WebKitWebView* view, WebKitUserContentManager* scripts) {
    window_ = window;
    view_ = view;
    scripts_ = scripts;
    g_object_set_data(G_OBJECT(view), core_key, this);
    g_signal_connect(scripts, "script-message-received::tirnel", G_CALLBACK(on_message), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), this);
    if (transparent_) {
      g_signal_connect_after(view, "draw", G_CALLBACK(on_view_drawn), this);
      screen_ = gtk_widget_get_screen(window);
      g_signal_connect(screen_, "composited-changed", G_CALLBACK(on_composited_changed), this);
      show_no_background(gtk_widget_get_window(window));
      shape_to_drawn_area();
    }
  }

  void set_drawn_area(std::optional<shell::DrawnArea> area) {
    if (drawn_ == area) return;
    drawn_ = area;
    shape_to_drawn_area();
  }

  // The owner closes the window: no report of a user's close follows.
  void close() {
    if (window_ == nullptr) return;
    closed_by_owner_ = true;
    gtk_widget_destroy(window_);
  }

  // Events wait until the page has loaded its scripts, which subscribe to them.
  void send_event(std::string script) {
    if (view_ == nullptr) return;
    if (!page_ready_) {
      waiting_.push_back(std::move(script));
      return;
    }
    run(script);
  }

 private:
  void run(const std::string& script) {
    if (view_ == nullptr) return;
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }

  // A transparent window that cannot show its clear parts (no compositor, or no alpha
  // channel) is cut to what its page draws, to nothing before the page has said; one that
  // can keeps its whole rectangle. Where the cut window takes more than it had, what its
  // page has not drawn there yet would show black: it takes what the page has given up at
  // once, and the rest once the view's picture covers it, which is looked at again each
  // time the view has drawn. The input shape needs no change of its own: the server only
  // gives a window the input that falls inside its bounding shape too.
  void shape_to_drawn_area() {
    if (window_ == nullptr || !transparent_) return;
    const bool shaped =
        !gdk_screen_is_composited(screen_) || gtk_widget_get_visual(window_) != gdk_screen_get_rgba_visual(screen_);
    if (shaped != shaped_) {
      shaped_ = shaped;
      tell_page_if_shaped();
    }
    if (!shaped) {
      shape_set_ = false;
      shown_.reset();
      shape_window(gtk_widget_get_window(window_), nullptr);
      return;
    }
    take_shape(overlap(shown_, drawn_));
    // Painted again, the view's picture is looked at even when no new frame of the page comes.
    if (shown_ != drawn_) gtk_widget_queue_draw(GTK_WIDGET(view_));
  }

  void take_shape(const std::optional<shell::DrawnArea>& area) {
    if (shape_set_ && area == shown_) return;
    shape_set_ = true;
    shown_ = area;
    cairo_region_t* shape = shown_ ? rounded_region(*shown_) : cairo_region_create();
    shape_window(gtk_widget_get_window(window_), shape);
    cairo_region_destroy(shape);
    // The view paints its picture only when drawn whole: drawn again only where the window
    // came into view, it would leave that part black.
    gtk_widget_queue_draw(GTK_WIDGET(view_));
  }

  // After each painting of the view while the window shows or is to show a shape: a
  // painting that holds the page's drawing across what the window shows (across what it is
  // to show while it shows nothing yet) is kept, and lets the shape grow to the page's area
  // once it holds that too. The view paints nothing at times (when it is drawn again without
  // a new frame of its page, or drawn in part): the kept painting is then painted in its
  // place, so that the window shows its last frame rather than black. The shape grows only
  // while the kept painting still holds the new area: one kept in the meantime (a frame of
  // the page's next state) may not.
  static gboolean on_view_drawn(GtkWidget* view, cairo_t* cairo, gpointer data) {
    auto* core = static_cast<WebViewCore*>(data);
    if (!core->shaped_ || (!core->drawn_ && !core->shown_)) return FALSE;
    cairo_surface_t* painting =
        copy_painting(cairo, gtk_widget_get_allocated_width(view), gtk_widget_get_allocated_height(view));
    const shell::DrawnArea& held = core->shown_ ? *core->shown_ : *core->drawn_;
    if (!painted_across(painting, held)) {
      cairo_surface_destroy(painting);
      if (core->shown_ && core->kept_ != nullptr) {
        cairo_save(cairo);
        cairo_region_t* shown = rounded_region(*core->shown_);
        gdk_cairo_region(cairo, shown);
        cairo_region_destroy(shown);
        cairo_clip(cairo);
        cairo_set_source_surface(cairo, core->kept_, 0, 0);
        cairo_set_operator(cairo, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cairo);
        cairo_restore(cairo);
      }
      return FALSE;
    }
    if (core->kept_ != nullptr) cairo_surface_destroy(core->kept_);
    core->kept_ = painting;
    if (core->drawn_ && core->shown_ != core->drawn_ && painted_across(painting, *core->drawn_)) {
      post_to_main([weak = core->weak_from_this(), painted = core->drawn_] {
        auto later = weak.lock();
        if (later && later->window_ != nullptr && later->shaped_ && later->drawn_ == painted &&
            later->kept_ != nullptr && painted_across(later->kept_, *painted)) {
          later->take_shape(painted);
        }
      });
    }
    return FALSE;
  }

  // Where the window is cut to what its page draws, whatever the page leaves clear shows
  // black: the page learns it from the attribute data-shaped of its root element, so that it
  // can keep from showing anything half clear.
  void tell_page_if_shaped() {
    if (!transparent_ || !page_ready_) return;
    run(shaped_ ? "document.documentElement.setAttribute('data-shaped', '');"
                : "document.documentElement.removeAttribute('data-shaped');");
  }

  static void on_composited_changed(GdkScreen*, gpointer data) {
    static_cast<WebViewCore*>(data)->shape_to_drawn_area();
  }

  void receive(JSCValue* message) {
    if (!jsc_value_is_string(message)) return;
    GText text(jsc_value_to_string(message));
    nlohmann::json call = nlohmann::json::parse(text.get(), nullptr, false);
    if (!call.is_object() || !call.contains("id") || !call["id"].is_number_integer() || !call.contains("command") ||
        !call["command"].is_string()) {
      std::fprintf(stderr, "shell: a page of window %s sent a malformed call\n", label_.c_str());
      return;
    }
    const char* uri = webkit_web_view_get_uri(view_);
    nlohmann::json args = call.contains("args") ? call["args"] : nlohmann::json::object();
    client_.invoke(shell::Invocation{label_, origin_of(uri != nullptr ? uri : ""), call["command"].get<std::string>(),
                                     std::move(args), answer_for(call["id"])});
  }

  // Answers go to the page that asked, once, from whichever thread; a page loaded anew
  // meanwhile numbers its calls afresh and must not get the old page's answers.
  std::function<void(bool, nlohmann::ordered_json)> answer_for(nlohmann::json id) {
    auto answered = std::make_shared<std::atomic<bool>>(false);
    std::weak_ptr<WebViewCore> weak = weak_from_this();
    const unsigned page = page_;
    return [weak, id = std::move(id), answered, page](bool resolved, nlohmann::ordered_json value) {
      if (answered->exchange(true)) return;
      std::string script = fmt::format("window.__TIRNEL__.__reply({},{},{});", id.dump(), resolved ? "true" : "false",
                                       script_literal(value));
      post_to_main([weak, page, script = std::move(script)] {
        auto core = weak.lock();
        if (core && core->page_ == page) core->run(script);
      });
    };
  }

  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* core = static_cast<WebViewCore*>(data);
    if (core->view_ != nullptr) core->receive(webkit_javascript_result_get_js_value(result));
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* core = static_cast<WebViewCore*>(data);
    if (event == WEBKIT_LOAD_STARTED) {
      core->page_ready_ = false;
    } else if (event == WEBKIT_LOAD_COMMITTED) {
      ++core->page_;
    } else if (event == WEBKIT_LOAD_FINISHED) {
      core->page_ready_ = true;
      core->reloads_since_load_ = 0;
      core->tell_page_if_shaped();
      std::vector<std::string> waiting = std::move(core->waiting_);
      core->waiting_.clear();
      for (const std::string& script : waiting) core->run(script);
    }
  }

  // The engine's process for the page ended (it crashed, mostly at its start): the window
  // would stay blank and deaf for the rest of the run, so its page is loaded again, in a new
  // process. A page whose process ends again and again before it has loaded is left.
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                        gpointer data) {
    auto* core = static_cast<WebViewCore*>(data);
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    core->page_ready_ = false;
    const bool again = core->reloads_since_load_ < max_reloads_before_a_load;
    runtime::log(fmt::format("shell: the page of window {} lost its process ({}); {}", core->label_,
                             reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "out of memory",
                             again ? "loading it again" : "left blank after repeated losses"));
    if (!again) return;
    ++core->reloads_since_load_;
    webkit_web_view_reload(view);
  }

  // Windows show only the application's own pages: anything else, links included,
  // neither replaces the page nor opens a window. An object URL that the page made (an
  // exported file) is saved as a download, never shown in the page's place.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri != nullptr && is_app_address(uri)) {
      if (!g_str_has_prefix(uri, "blob:")) return FALSE;
      webkit_policy_decision_download(decision);
      return TRUE;
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* core = static_cast<WebViewCore*>(data);
    g_signal_handlers_disconnect_by_data(core->scripts_, core);
    g_signal_handlers_disconnect_by_data(core->view_, core);
    g_object_set_data(G_OBJECT(core->view_), core_key, nullptr);
    if (core->screen_ != nullptr) g_signal_handlers_disconnect_by_data(core->screen_, core);
    if (core->kept_ != nullptr) cairo_surface_destroy(std::exchange(core->kept_, nullptr));
    core->window_ = nullptr;
    core->view_ = nullptr;
    core->scripts_ = nullptr;
    if (core->closed_by_owner_) return;
    // Told after the signal, since the shell then drops this window.
    shell::HostClient* client = &core->client_;
    post_to_main([client, label = core->label_] { client->window_closed(label); });
  }

  std::string label_;
  bool transparent_;
  shell::HostClient& client_;
  GdkScreen* screen_ = nullptr;
  // What the page draws, and what the window has taken of it as its shape.
  std::optional<shell::DrawnArea> drawn_;
  std::optional<shell::DrawnArea> shown_;
  bool shape_set_ = false;
  // The view's last painting that held the page's drawing across the shape.
  cairo_surface_t* kept_ = nullptr;
  bool shaped_ = false;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* scripts_ = nullptr;
  bool closed_by_owner_ = false;
  bool page_ready_ = false;
  static constexpr unsigned max_reloads_before_a_load = 3;
  unsigned reloads_since_load_ = 0;
  unsigned page_ = 0;
  std::vector<std::string> waiting_;
};

// A transparent window shows what lies beneath wherever the page draws nothing.
gboolean clear_background(GtkWidget*, cairo_t* cairo, gpointer) {
  cairo_set_source_rgba(cairo, 0, 0, 0, 0);
  cairo_set_operator(cairo, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cairo);
  return FALSE;
}

gboolean paint_background(GtkWidget*, cairo_t* cairo, gpointer data) {
  const auto* colour = static_cast<const shell::Colour*>(data);
  cairo_set_source_rgb(cairo, colour->red / 255.0, colour->green / 255.0, colour->blue / 255.0);
  cairo_paint(cairo);
  return FALSE;
}

void apply_look(GtkWindow* window, const shell::WindowConfig& entry) {
  gtk_window_set_title(window, std::string(entry.title).c_str());
  gtk_window_set_role(window, std::string(entry.label).c_str());
  gtk_window_set_default_size(window, entry.size.width, entry.size.height);
  GdkGeometry hints{};
  int mask = 0;
  if (entry.min_size) {
    hints.min_width = entry.min_size->width;
    hints.min_height = entry.min_size->height;
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (entry.max_size) {
    hints.max_width = entry.max_size->width;
    hints.max_height = entry.max_size->height;
    mask |= GDK_HINT_MAX_SIZE;
  }
  if (mask != 0) gtk_window_set_geometry_hints(window, nullptr, &hints, static_cast<GdkWindowHints>(mask));
  gtk_window_set_resizable(window, entry.resizable);
  gtk_window_set_deletable(window, entry.closable);
  gtk_window_set_decorated(window, entry.decorations);
  gtk_window_set_keep_above(window, entry.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, entry.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, entry.skip_taskbar);
  gtk_window_set_accept_focus(window, entry.focusable);
  gtk_window_set_focus_on_map(window, entry.focused);
  if (entry.centered) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  if (entry.maximized) gtk_window_maximize(window);
  if (entry.fullscreen) gtk_window_fullscreen(window);
  // Without a compositor, a window with an alpha channel shows black where it is clear: it
  // keeps the plain visual and takes the shape of what its page draws instead. Either way
  // the theme's light background stays out from beneath the page; on the plain visual the
  // clear paint is black, which the dark pill's rounded edges blend into.
  if (entry.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window));
    GdkVisual* visual = gdk_screen_get_rgba_visual(screen);
    if (visual != nullptr && gdk_screen_is_composited(screen)) gtk_widget_set_visual(GTK_WIDGET(window), visual);
    gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
    g_signal_connect(window, "draw", G_CALLBACK(clear_background), nullptr);
  } else if (entry.background) {
    gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
    g_signal_connect_data(window, "draw", G_CALLBACK(paint_background), new shell::Colour(*entry.background),
                          [](gpointer colour, GClosure*) { delete static_cast<shell::Colour*>(colour); },
                          G_CONNECT_DEFAULT);
  }
}

// An icon that is not a whole RGBA picture is left out: the window manager's own is shown.
void apply_icon(GtkWindow* window, const shell::Icon& icon) {
  if (icon.width <= 0 || icon.height <= 0 ||
      icon.rgba.size() != static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4) {
    return;
  }
  // The pixels are the program's own and fixed for its whole run: the picture only borrows them.
  GObjectPtr<GdkPixbuf> picture(gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                         icon.height, icon.width * 4, nullptr, nullptr));
  gtk_window_set_icon(window, picture.get());
}

WebKitWebView* make_view(const shell::WindowConfig& entry, WebKitWebContext* context,
                         WebKitUserContentManager* scripts) {
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", scripts, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_javascript(settings, entry.scripting);
  // The pill starts its sounds from native events, without a click.
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  if (entry.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  } else if (entry.background) {
    const GdkRGBA ground{entry.background->red / 255.0, entry.background->green / 255.0,
                         entry.background->blue / 255.0, 1};
    webkit_web_view_set_background_color(view, &ground);
  }
  if (!entry.resizable) gtk_widget_set_size_request(GTK_WIDGET(view), entry.size.width, entry.size.height);
  return view;
}

class WebWindow : public shell::HostWindow {
 public:
  explicit WebWindow(std::shared_ptr<WebViewCore> core) : core_(std::move(core)) {}
  ~WebWindow() override { core_->close(); }

  std::string_view label() const override { return core_->label(); }

  shell::Status show() override {
    if (!alive()) return gone();
    gtk_widget_show(core_->window());
    return {};
  }
  shell::Status unminimize() override {
    if (!alive()) return gone();
    gtk_window_deiconify(window());
    return {};
  }
  shell::Status set_focus() override {
    if (!alive()) return gone();
    gtk_window_present(window());
    return {};
  }

  shell::Result<std::optional<shell::Monitor>> current_monitor() override {
    if (!alive()) return gone();
    GdkWindow* native = realized();
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(native), native);
    if (monitor == nullptr) return std::optional<shell::Monitor>();
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    return std::optional<shell::Monitor>(shell::Monitor{
        {area.x * scale, area.y * scale}, {area.width * scale, area.height * scale}, static_cast<double>(scale)});
  }

  shell::Result<shell::PhysicalPosition> outer_position() override {
    if (!alive()) return gone();
    int x = 0, y = 0;
    gtk_window_get_position(window(), &x, &y);
    const int scale = gtk_widget_get_scale_factor(core_->window());
    return shell::PhysicalPosition{x * scale, y * scale};
  }

  shell::Result<shell::PhysicalSize> outer_size() override {
    if (!alive()) return gone();
    int width = 0, height = 0;
    gtk_window_get_size(window(), &width, &height);
    GdkWindow* native = realized();
    if (gdk_window_is_visible(native)) {
      // The frame the window manager drew around the content, if any. Until the manager has
      // framed a fresh window the extents read 1 x 1: no frame is known yet, so none is added.
      GdkRectangle frame{};
      gdk_window_get_frame_extents(native, &frame);
      width += std::max(0, frame.width - gdk_window_get_width(native));
      height += std::max(0, frame.height - gdk_window_get_height(native));
    }
    return physical(width, height);
  }

  shell::Result<shell::PhysicalSize> inner_size() override {
    if (!alive()) return gone();
    int width = 0, height = 0;
    gtk_window_get_size(window(), &width, &height);
    return physical(width, height);
  }

  shell::Status set_position(shell::PhysicalPosition position) override {
    if (!alive()) return gone();
    const int scale = gtk_widget_get_scale_factor(core_->window());
    gtk_window_move(window(), position.x / scale, position.y / scale);
    return {};
  }

  shell::Status set_ignore_cursor_events(bool ignore) override {
    if (!alive()) return gone();
    realized();
    if (ignore) {
      cairo_region_t* nothing = cairo_region_create();
      gtk_widget_input_shape_combine_region(core_->window(), nothing);
      cairo_region_destroy(nothing);
    } else {
      gtk_widget_input_shape_combine_region(core_->window(), nullptr);
    }
    return {};
  }

  shell::Status set_drawn_area(std::optional<shell::DrawnArea> area) override {
    if (!alive()) return gone();
    core_->set_drawn_area(area);
    return {};
  }

  shell::Status make_tool_window() override {
    if (!alive()) return gone();
    gtk_window_set_accept_focus(window(), FALSE);
    gtk_window_set_focus_on_map(window(), FALSE);
    gtk_window_set_skip_taskbar_hint(window(), TRUE);
    gtk_window_set_skip_pager_hint(window(), TRUE);
    return {};
  }

  // Callable from any thread: the event is handed to the GTK thread.
  shell::Status emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    std::weak_ptr<WebViewCore> weak = core_;
    post_to_main([weak, script = event_script(event, payload)]() mutable {
      if (auto core = weak.lock()) core->send_event(std::move(script));
    });
    return {};
  }

 private:
  bool alive() const { return core_->window() != nullptr; }
  GtkWindow* window() const { return GTK_WINDOW(core_->window()); }
  runtime::Failure<std::string> gone() const { return runtime::fail(fmt::format("the window {} is closed", label())); }
  GdkWindow* realized() {
    gtk_widget_realize(core_->window());
    return gtk_widget_get_window(core_->window());
  }
  shell::PhysicalSize physical(int width, int height) const {
    const int scale = gtk_widget_get_scale_factor(core_->window());
    return {width * scale, height * scale};
  }

  std::shared_ptr<WebViewCore> core_;
};

}  // namespace

void send_to_page(WebKitWebView* view, std::string_view event, const nlohmann::ordered_json& payload) {
  if (auto* core = static_cast<WebViewCore*>(g_object_get_data(G_OBJECT(view), core_key))) {
    core->send_event(event_script(event, payload));
  }
}

std::unique_ptr<shell::HostWindow> make_web_window(const shell::WindowConfig& entry, WebKitWebContext* context,
                                                   shell::HostClient& client) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  apply_look(GTK_WINDOW(window), entry);
  apply_icon(GTK_WINDOW(window), client.window_icon());

  GObjectPtr<WebKitUserContentManager> scripts(webkit_user_content_manager_new());
  webkit_user_content_manager_register_script_message_handler(scripts.get(), bridge_handler);
  for (std::string_view source : client.injected_scripts()) {
    WebKitUserScript* script =
        webkit_user_script_new(std::string(source).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(scripts.get(), script);
    webkit_user_script_unref(script);
  }
  WebKitWebView* view = make_view(entry, context, scripts.get());
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  auto core = std::make_shared<WebViewCore>(std::string(entry.label), entry.transparent, client);
  gtk_widget_show(GTK_WIDGET(view));
  // Realized first, so that a window cut to its page's drawing is cut before it is mapped.
  gtk_widget_realize(window);
  core->attach(window, view, scripts.get());
  if (entry.theme == shell::FrameTheme::dark) {
    // GTK writes its own choice when it maps the window; this one must come after.
    g_signal_connect_after(window, "map", G_CALLBACK(+[](GtkWidget* mapped, gpointer) {
                             ask_for_dark_frame(gtk_widget_get_window(mapped));
                           }),
                           nullptr);
  }
  webkit_web_view_load_uri(view, app_page_uri(entry.page).c_str());
  if (entry.visible) gtk_widget_show(window);
  return std::make_unique<WebWindow>(std::move(core));
}

}  // namespace tirnel::platform_linux
