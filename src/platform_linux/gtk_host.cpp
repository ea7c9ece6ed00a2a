#include "platform_linux/gtk_host.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <vector>

#include "platform_linux/app_scheme.h"
#include "platform_linux/desktop_dialogs.h"
#include "platform_linux/glib_handles.h"
#include "platform_linux/gtk_key_events.h"
#include "platform_linux/tray_icon.h"
#include "platform_linux/web_downloads.h"
#include "platform_linux/web_window.h"
#include "platform_linux/x11_errors.h"

namespace tirnel::platform_linux {
namespace {

class GtkHost : public shell::Host {
 public:
  ~GtkHost() override {
    for (guint source : quit_sources_) g_source_remove(source);
  }

  void attach(shell::HostClient& client) override {
    client_ = &client;
    register_app_scheme(webkit_web_context_get_default(), client);
    save_page_downloads(webkit_web_context_get_default());
  }

  shell::Result<std::unique_ptr<shell::HostWindow>> create_window(const shell::WindowConfig& entry) override {
    return make_web_window(entry, webkit_web_context_get_default(), *client_);
  }

  shell::Status create_tray(shell::TrayConfig config) override {
    auto tray = make_tray_icon(std::move(config));
    if (!tray) return runtime::fail(tray.take_error());
    tray_ = std::move(*tray);
    return {};
  }

  int run(std::function<void()> started) override {
    exit_code_ = -1;
    post_to_main(std::move(started));
    gtk_main();
    const int code = exit_code_.load();
    return code < 0 ? 0 : code;
  }

  void post(std::function<void()> job) override { post_to_main(std::move(job)); }

  // The first request's code counts; the loop ends once the jobs before it have run, the
  // dialog shown then among them.
  void exit(int code) override {
    int none = -1;
    exit_code_.compare_exchange_strong(none, code);
    post_to_main([] {
      close_running_dialogs();
      if (gtk_main_level() > 0) gtk_main_quit();
    });
  }

  // GLib turns the signals into events of the main loop, where anything may be done.
  void on_quit_signal(std::function<void()> quit) override {
    quit_ = std::move(quit);
    for (int signal : {SIGTERM, SIGINT}) {
      quit_sources_.push_back(g_unix_signal_add(
          signal,
          [](gpointer self) -> gboolean {
            static_cast<GtkHost*>(self)->quit_();
            return G_SOURCE_CONTINUE;
          },
          this));
    }
  }

  shell::Status open(std::string_view target) override { return open_with_default_program(target); }
  shell::Status reveal(const std::string& file) override { return reveal_in_file_manager(file); }

  // A program that is ending asks the user nothing more: the question would hold it up.
  shell::Status show_message(const shell::MessageDialog& dialog) override {
    if (!ending()) run_message_dialog(dialog);
    return {};
  }
  shell::Result<std::optional<std::string>> pick_file(const shell::FileDialog& dialog) override {
    if (ending()) return std::optional<std::string>();
    return run_file_dialog(dialog, false);
  }
  shell::Result<std::optional<std::string>> pick_save_file(const shell::FileDialog& dialog) override {
    if (ending()) return std::optional<std::string>();
    return run_file_dialog(dialog, true);
  }

 private:
  bool ending() const { return exit_code_.load() >= 0; }

  shell::HostClient* client_ = nullptr;
  std::unique_ptr<TrayIcon> tray_;
  std::atomic<int> exit_code_{-1};
  std::function<void()> quit_;
  std::vector<guint> quit_sources_;
};

}  // namespace

std::unique_ptr<shell::Host> make_gtk_host() {
  if (!gtk_init_check(nullptr, nullptr)) return nullptr;
  install_x11_error_routing();
  keep_key_events_apart_from_reads();
  return std::make_unique<GtkHost>();
}

}  // namespace tirnel::platform_linux
