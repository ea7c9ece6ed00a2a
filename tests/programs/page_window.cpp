// A WebKitGTK window showing a web page with an order form, for the desktop tests of reading
// and clicking a page through the accessibility bus: the page lives in a web process of its
// own, below the window's. Each click of its Order button keeps the page busy for as many
// milliseconds as the first argument says (none without one), as a heavy page's click handler
// does. It reports on standard output, one line each:
//   "ready WINDOW"     the window (its X id in hex), shown once the page has loaded, has the focus
//   "text LABEL=TEXT"  the entry's text after every change
//   "clicked Order"    the button was clicked (reported as the click begins)
//   "settled"          the answer to the command "settle", once the page has handled
//                      everything that reached it before
// It ends when its standard input does.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <string>

#include "test_program.h"

namespace {

using tirnel::programs::report;

WebKitWebView* view = nullptr;

std::string page(long busy_ms) {
  return "<!doctype html><html><head><title>Tirnel page test</title></head><body>"
         "<label>Full name <input id=name></label>"
         "<button id=order>Order</button>"
         "<script>"
         "const report = (line) => window.webkit.messageHandlers.report.postMessage(line);"
         "document.getElementById('name').addEventListener('input', (event) =>"
         "  report('text Full name=' + event.target.value));"
         "document.getElementById('order').addEventListener('click', () => {"
         "  report('clicked Order');"
         "  const until = Date.now() + " +
         std::to_string(busy_ms) +
         ";"
         "  while (Date.now() < until) {}"
         "});"
         "</script></body></html>";
}

void on_report(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  gchar* line = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  report(line);
  g_free(line);
}

void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer window) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  gtk_widget_show_all(GTK_WIDGET(window));
  gtk_window_present(GTK_WINDOW(window));
}

void on_command(const std::string& command) {
  if (command != "settle") return;
  // The page runs its scripts one at a time, so this one's answer comes after the click
  // handlers of every click that reached the page before it.
  webkit_web_view_evaluate_javascript(
      view, "0", -1, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer) {
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        if (value != nullptr) g_object_unref(value);
        report("settled");
      },
      nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) return 1;
  const long busy_ms = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 0;

  GtkWidget* window = tirnel::programs::program_window("TirnelPageTest", "Tirnel page test", 500, 300);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::report", G_CALLBACK(on_report), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "report");
  view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content));
  g_object_unref(content);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), window);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  webkit_web_view_load_html(view, page(busy_ms).c_str(), "http://localhost/");

  tirnel::programs::announce_when_focused(window);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  tirnel::programs::watch_commands(on_command);
  gtk_main();
  return 0;
}
