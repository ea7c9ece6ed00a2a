#pragma once
// The host without a display: windows, tray and dialogs held in memory, recording what the
// program asked of them. The application runs on it where no display can be opened; tests
// use its other side, which clicks the tray, calls commands as a given window, sets the
// monitor and reads the events a window received.

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "runtime/quit_signals.h"
#include "shell/host.h"

namespace tirnel::shell {

struct HeadlessWindowState {
  WindowConfig entry;
  bool visible = false;
  bool focused = false;
  bool minimized = false;
  bool ignores_cursor = false;
  bool tool_window = false;
  std::optional<DrawnArea> drawn_area;
  std::optional<PhysicalPosition> position;
  std::vector<std::pair<std::string, nlohmann::json>> events;
  // The same events with their payloads as the page gets them: compact, members in the order sent.
  std::vector<std::pair<std::string, std::string>> event_texts;
};

struct HeadlessAnswer {
  bool resolved = false;
  nlohmann::json value;
};

class HeadlessHost : public Host {
 public:
  HeadlessHost();

  // What the fake system reports; changed by tests before or while the program runs.
  std::optional<Monitor> monitor = Monitor{{0, 0}, {1920, 1032}, 1.0};
  std::string fail_monitor_query;     // non-empty: current_monitor fails with this text
  std::string fail_window_creation;   // non-empty: create_window fails with this text
  std::string fail_tray;              // non-empty: create_tray fails with this text
  std::string fail_open;              // non-empty: open and reveal fail with this text
  std::vector<std::optional<std::string>> file_answers;  // answers of the next file dialogs, in order
  // When set, each target opened is also handed to it, on the opening thread: the user's
  // browser or file viewer in a test.
  std::function<void(const std::string& target)> on_open;

  // What the program did.
  std::map<std::string, HeadlessWindowState, std::less<>> windows;
  // The events sent to the window `label` so far, copied under the lock that sending takes:
  // for tests that read them while the program's tasks still send.
  std::vector<std::pair<std::string, nlohmann::json>> events_of(std::string_view label) const;
  void clear_events(std::string_view label);
  void record_event(std::string_view label, std::string_view event, const nlohmann::ordered_json& payload);
  std::optional<TrayConfig> tray;
  std::vector<std::string> opened;
  std::vector<std::string> revealed;
  std::vector<MessageDialog> messages;
  std::vector<FileDialog> file_dialogs;
  std::optional<int> exit_code;

  // The test side. Call a command as the page of a window (under the application's own
  // origin unless told otherwise) and give its answer once it came.
  std::optional<HeadlessAnswer> invoke(std::string_view window, std::string_view command,
                                   nlohmann::json args = nlohmann::json::object(),
                                   std::string_view origin = app_origin);
  AssetResponse request(std::string_view path) { return client_->serve(path); }
  std::vector<std::string_view> injected_scripts() const { return client_->injected_scripts(); }
  Icon window_icon() const { return client_->window_icon(); }
  void click_tray_menu(std::string_view id);
  // The user closes a window.
  void close_window(std::string_view label);
  void click_tray_icon(TrayEvent event);
  // Runs the jobs posted so far, on the calling thread; for tests that do not run the loop.
  void drain();

  // Host.
  void attach(HostClient& client) override { client_ = &client; }
  Result<std::unique_ptr<HostWindow>> create_window(const WindowConfig& entry) override;
  Status create_tray(TrayConfig tray) override;
  int run(std::function<void()> started) override;
  void post(std::function<void()> job) override;
  void exit(int code) override;
  // The signals are watched on a thread of their own, which posts `quit` to the loop.
  void on_quit_signal(std::function<void()> quit) override;
  Status open(std::string_view target) override;
  Status reveal(const std::string& file) override;
  Status show_message(const MessageDialog& dialog) override;
  Result<std::optional<std::string>> pick_file(const FileDialog& dialog) override;
  Result<std::optional<std::string>> pick_save_file(const FileDialog& dialog) override;

 private:
  std::optional<std::function<void()>> next_job(bool wait);

  HostClient* client_ = nullptr;
  std::mutex mutex_;
  mutable std::mutex events_mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> jobs_;
  bool exiting_ = false;
  std::unique_ptr<runtime::QuitSignals> quit_signals_;
};

// The size of a window entry on a monitor of that scale, in physical pixels.
PhysicalSize physical_size(LogicalSize size, double scale);

}  // namespace tirnel::shell
