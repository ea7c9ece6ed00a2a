#include "main/setup.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "actions/action_services.h"
#include "actions/reminders.h"
#include "calendar/connections.h"
#include "calendar/upcoming_events.h"
#include "cloud/api_base.h"
#include "cloud/selected_workspace.h"
#include "cloud/startup_tasks.h"
#include "cloud/workspace_id.h"
#include "control/controller.h"
#include "hotkey/hotkeys.h"
#include "http/environment_options.h"
#include "learn/watcher.h"
#include "main/history_pruning.h"
#include "main/launch_at_login.h"
#include "main/tray.h"
#include "meetings/watch_meetings.h"
#include "notes/capture.h"
#include "notes/meeting_upload.h"
#include "notes/deleted_meetings.h"
#include "notes/store.h"
#include "pill/place_pill.h"
#include "pill/show_main_window.h"
#include "reader/read_aloud.h"
#include "runtime/async_runtime.h"
#include "runtime/atomic_file.h"
#include "runtime/files.h"
#include "runtime/folder_lock.h"
#include "runtime/log.h"
#include "screen/workers.h"
#include "settings/credentials.h"
#include "settings/settings_file.h"
#include "shell/paths.h"
#include "state/app_state.h"
#include "state/meeting_activity.h"
#include "task/task_loop.h"
#include "update/update_check.h"

namespace tirnel::main {
namespace {

namespace fs = std::filesystem;

// How long a start waits for an instance that is ending; it ends within seconds of its quit.
constexpr std::chrono::seconds ending_instance_patience{10};

void log_task_debug_marker(const fs::path& data_folder) {
  std::error_code error;
  if (fs::exists(data_folder / "debug-tasks", error)) {
    runtime::log(fmt::format("task debug log on ({})", (data_folder / "task-debug.log").string()));
  }
}

// A write cut off with the program leaves its temporary file; nothing else ever removes it.
// Done before anything here saves.
void remove_interrupted_writes(const fs::path& data_folder) {
  const std::size_t removed = runtime::remove_stale_temporary_files(data_folder) + notes::remove_interrupted_saves(data_folder);
  if (removed > 0) runtime::log(fmt::format("removed {} temporary files of interrupted saves", removed));
}

// Said where the start goes on in a data folder it could not make or lock: in the log, which
// may not be open then, and on standard error.
void report_data_folder(const std::string& line) {
  runtime::log(line);
  std::fprintf(stderr, "%s\n", line.c_str());
}

std::string host_name() {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) return {};
  return host;
}

// Who holds the data folder, for a later start that finds it held: this PC, and the socket that
// takes this instance's later launches.
std::string holder_note(const fs::path& instance_socket) {
  return fmt::format("{}\n{}\n", host_name(), instance_socket.string());
}

// What a start that finds the data folder held by the instance behind `holder` (its note) says.
std::string already_running(const fs::path& data_folder, const std::string& holder) {
  const std::string host = holder.substr(0, std::min<std::size_t>(holder.find('\n'), 255));
  if (host == host_name()) {
    return fmt::format("Tirnel already runs in another session of this PC with the data folder {}.", data_folder.string());
  }
  return fmt::format("Tirnel already runs on {} with the data folder {}.", host.empty() ? "another PC" : host,
                     data_folder.string());
}

// An instance that is quitting gives up its socket before its work has ended; it lets go of
// the data folder only then, so that nothing here meets its saves. One that holds it under
// another socket (on another PC that shares the home, or in another session) is not ending
// and is not waited for. A lock that cannot be made or taken at all (a read-only or full disk)
// leaves the start to go on without it: none, and the reason is told.
runtime::Result<std::optional<runtime::FolderLock>> hold_data_folder(shell::App& app, const fs::path& data_folder,
                                                                     const fs::path& instance_socket) {
  const fs::path lock_file = data_folder / "instance.lock";
  const std::string note = holder_note(instance_socket);
  const auto without_lock = [&](const std::string& reason) -> std::optional<runtime::FolderLock> {
    report_data_folder(fmt::format("data folder: the lock {} can't be taken ({}); going on without it",
                                   lock_file.string(), reason));
    return std::nullopt;
  };
  auto free = runtime::lock_folder(lock_file, {}, note);
  if (free) return std::optional(std::move(*free));
  if (free.error() != runtime::held_elsewhere) return without_lock(free.error());
  if (const std::string holder = runtime::lock_note(lock_file); !holder.empty() && holder != note) {
    // Said where a user started from the desktop's menu sees it, too.
    std::string sentence = already_running(data_folder, holder);
    runtime::log(sentence);
    (void)app.host().show_message({.title = "Tirnel", .text = sentence});
    return runtime::fail(std::move(sentence));
  }
  runtime::log("waiting for the Tirnel that is still ending");
  auto held = runtime::lock_folder(lock_file, ending_instance_patience, note);
  if (held) return std::optional(std::move(*held));
  if (held.error() != runtime::held_elsewhere) return without_lock(held.error());
  return runtime::fail(fmt::format("the data folder {} can't be used: {}", data_folder.string(), held.error()));
}

// Privacy starts from an empty history and empties the file, every time; otherwise what is
// older than the retention goes, and the file is rewritten only then.
settings::RecordRead<settings::History> load_history(const fs::path& data_folder, const settings::Settings& settings) {
  if (settings.privacy) {
    (void)settings::write_history(data_folder, {});
    return {};
  }
  settings::RecordRead<settings::History> history = settings::read_history(data_folder);
  if (settings::trim_history(history.record, settings.history_hours, runtime::now_millis())) {
    (void)settings::write_history(data_folder, history.record);
  }
  return history;
}

// Settings that could not be read for the moment are told in the log as they are read, and once
// in a message box, the last step of the start, which it would otherwise hold up.
void tell_unread_settings(shell::App& app, const std::string& why) {
  (void)app.host().show_message({.title = "Tirnel",
                                 .text = fmt::format("Tirnel couldn't read your settings ({}) and runs on the default "
                                                     "settings; settings.json is left as it is. Restart Tirnel to use "
                                                     "your settings.",
                                                     why)});
}

// A start at login of a signed-in, onboarded user stays in the tray; every other start
// shows the main window.
bool stays_in_tray(bool session, bool started_at_login, bool onboarded) {
  return session && started_at_login && onboarded;
}

// The stored settings, usage and history with the shared client and the learning watcher,
// as the shared state; the selected workspace is set on the way. `unread_settings`: why
// settings.json could not be read for the moment, when it could not.
runtime::Result<std::shared_ptr<state::AppState>> load_state(shell::App& app, const fs::path& data_folder,
                                                             BackgroundWork& background,
                                                             std::optional<std::string>& unread_settings) {
  settings::StoredSettings stored = settings::read_settings(data_folder);
  settings::Settings& settings = stored.settings;
  cloud::selected_workspace().store(cloud::parse_workspace_id(settings::read_credential("workspace")));
  settings::RecordRead<settings::Usage> usage = settings::read_usage(data_folder);
  settings::RecordRead<settings::History> history = load_history(data_folder, settings);
  auto http = http::Client::create(http::environment_options());
  if (!http) return runtime::fail(fmt::format("couldn't create the HTTP client: {}", http.error()));
  learn::Watcher watcher = learn::spawn_watcher(app, data_folder);
  background.keep(std::move(watcher.thread), std::move(watcher.stop));
  auto state = std::make_shared<state::AppState>(data_folder, std::move(settings), std::move(usage.record),
                                                 std::move(history.record), http.value(), std::move(watcher.jobs),
                                                 stored.retention_chosen, stored.link_target_unkept);
  state->settings_unread = stored.unread.has_value();
  state->usage_unread = usage.unread;
  state->history_unread = history.unread;
  unread_settings = stored.unread;
  return state;
}

// A reading succeeds without a text of its own to show.
boost::asio::awaitable<runtime::Result<std::string>> read_aloud_action(shell::App* app, actions::VoiceAction action) {
  runtime::Status read = co_await reader::read_aloud(*app, std::move(action));
  if (!read) co_return runtime::fail(read.take_error());
  co_return std::string();
}

// What the voice actions reach of the modules beside them.
std::shared_ptr<actions::ActionServices> action_services(shell::App& app) {
  auto services = std::make_shared<actions::ActionServices>();
  services->click_by_name = [](const std::string& name) -> runtime::Status {
    auto clicked = screen::run_click_by_name(name);
    if (!clicked) return runtime::fail(clicked.take_error());
    return {};
  };
  services->run_task = [app = &app](std::string goal, std::string task) {
    return task::run_task(*app, std::move(goal), std::move(task));
  };
  services->read_aloud = [app = &app](actions::VoiceAction action) { return read_aloud_action(app, std::move(action)); };
  services->calendar_status = [] { return calendar::calendar_status(); };
  return services;
}

// The watcher looks 2 hours ahead, and only while a calendar is connected.
meetings::WatchInputs meeting_watch_inputs(shell::App& app) {
  return {.capture_running = notes::capture_running,
          .calendar_connected =
              [] {
                for (const char* provider : {"google", "microsoft", "icloud"}) {
                  if (calendar::load_connection(provider)) return true;
                }
                return false;
              },
          .upcoming_events = [app = &app] { return calendar::upcoming_events(*app, 2); }};
}

// The tasks that run until the program ends (BackgroundWork::stop).
void start_background_work(shell::App& app, state::AppState& state, bool started_at_login,
                           BackgroundWork& background) {
  if (app.context().plugin("updater") != nullptr) update::start_update_check(app, started_at_login);
  runtime::Runtime& tasks = runtime::async_runtime();
  tasks.spawn(meetings::watch_meetings(&app, meeting_watch_inputs(app)));
  tasks.spawn(actions::run_reminders(&app));
  // The file and message dialogs are part of every host; there is nothing to add.
  auto [hotkey_tx, hotkey_rx] = runtime::unbounded<hotkey::HotkeyEvent>();
  background.keep(hotkey::start_hotkeys(std::move(hotkey_tx), state.settings.copy().shortcuts), hotkey::stop_hotkeys);
  tasks.spawn(control::run_controller(&app, std::move(hotkey_rx)));
  if (std::string base = cloud::api_base(); !base.empty()) tasks.spawn(cloud::warm_up_connection(state.http, base));
  tasks.spawn(cloud::report_stats_periodically(&app));
}

}  // namespace

void BackgroundWork::stop() {
  runtime::async_runtime().stop();
  stop_.request_stop();
  for (const auto& ask_to_stop : stoppers_) ask_to_stop();
  stoppers_.clear();
  for (runtime::Thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  threads_.clear();
}

nlohmann::json session_stored(shell::App&) {
  return {{"session", settings::read_credential("session").has_value()}};
}

shell::Status setup_app(shell::App& app, const std::vector<std::string>& args, BackgroundWork& background) {
  const shell::Identity& identity = app.context().identity;
  const std::optional<fs::path> resolved = shell::app_data_folder(identity.identifier);
  if (!resolved) return runtime::fail(std::string("no data folder: neither HOME nor XDG_DATA_HOME is an absolute path"));
  const fs::path& data_folder = *resolved;
  // Later file operations report for themselves; the start goes on.
  const runtime::Status created = runtime::create_private_folders(data_folder);
  // A folder someone else made first would let them read and change everything stored.
  if (runtime::Status own = runtime::check_own_folder(data_folder); !own) {
    return runtime::fail(fmt::format("the data folder {} can't be used: {}", data_folder.string(), own.error()));
  }
  runtime::open_log(data_folder);
  if (!created) report_data_folder(fmt::format("data folder: couldn't create {}: {}", data_folder.string(), created.error()));
  auto socket = shell::instance_socket_path(identity.identifier);
  auto held = hold_data_folder(app, data_folder, socket ? *socket : fs::path());
  if (!held) return runtime::fail(held.take_error());
  if (*held) app.manage(std::make_shared<runtime::FolderLock>(std::move(**held)));
  runtime::log(fmt::format("{} {} started ({} edition)", identity.product_name, identity.version, "hosted"));
  log_task_debug_marker(data_folder);
  remove_interrupted_writes(data_folder);
  (void)notes::recover_interrupted_captures(data_folder);

  std::optional<std::string> unread_settings;
  auto state = load_state(app, data_folder, background, unread_settings);
  if (!state) return runtime::fail(state.take_error());
  app.manage(state.value());
  notes::install_meeting_cloud(std::make_shared<notes::MeetingUploadQueue>((*state)->http, data_folder));
  // Deletions that had not reached the cloud when the program last ended.
  notes::send_pending_deletions(data_folder);
  // The workspace switch waits while meeting audio or a recording is being transcribed.
  state::install_meeting_activity([] { return notes::capture_running() || notes::import_slot().lock()->has_value(); });
  app.manage(action_services(app));
  background.keep(start_history_pruning(app, background.stop_signal()));

  if (shell::HostWindow* pill = app.window("pill")) {
    if (shell::Status placed = pill::place_pill(*pill); !placed) return placed;
  }
  if (shell::Status tray = create_tray(app); !tray) return tray;
  const bool started_at_login = apply_start_at_login(app, args);
  const bool session = session_stored(app)["session"].get<bool>();
  if (!stays_in_tray(session, started_at_login, (*state)->settings.copy().onboarded)) pill::show_main_window(app);
  start_background_work(app, **state, started_at_login, background);
  if (unread_settings) tell_unread_settings(app, *unread_settings);
  return {};
}

}  // namespace tirnel::main
