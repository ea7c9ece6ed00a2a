#include "actions/reminders.h"

#include <fmt/format.h>

#include <mutex>
#include <set>
#include <system_error>

#include "actions/reminder_time.h"
#include "json/reader.h"
#include "json/writer.h"
#include "paste/foreground.h"
#include "pill/pill_update.h"
#include "pill/set_pill_clickable.h"
#include "runtime/async_runtime.h"
#include "runtime/atomic_file.h"
#include "runtime/files.h"
#include "runtime/local_time.h"
#include "runtime/log.h"
#include "state/app_state.h"

namespace tirnel::actions {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kLargestFile = 64 * 1024 * 1024;

constexpr std::string_view kept_name = "reminders.json.bad";

// Serialises every read-change-write of reminders.json in the process.
std::mutex reminders_lock;

// Due reminders that were shown but are still in the file because it could not be saved:
// the next checks pass them over until a save takes them out. Under reminders_lock.
std::set<std::uint64_t> shown_but_stored;

fs::path reminders_file(const fs::path& data_folder) { return data_folder / "reminders.json"; }

const fs::path& data_folder(shell::App& app) {
  const std::shared_ptr<state::AppState> state = app.state<state::AppState>();
  if (!state) throw std::logic_error("reminders before the application state was registered");
  return state->data_dir;
}

// A second link to the damaged file, which the next save (a rename) leaves whole. Logged
// when made, so once, though the due check finds the same file every 15 seconds until
// something is saved; a file that cannot be kept is logged at every try.
runtime::Status keep_damaged_file(const fs::path& folder, const std::string& fault, std::size_t readable) {
  auto kept = runtime::keep_second_link(reminders_file(folder), folder / kept_name);
  if (!kept) {
    runtime::log(fmt::format("reminders: reminders.json cannot be read ({}) and couldn't be kept as {} ({}); it is "
                             "not saved over",
                             fault, kept_name, kept.error()));
    return runtime::fail(fmt::format("reminders.json is damaged and couldn't be kept as {}", kept_name));
  }
  if (*kept) {
    runtime::log(fmt::format("reminders: reminders.json cannot be read whole ({}); its {} readable reminders stay and "
                             "the file is kept as {}",
                             fault, readable, kept_name));
  }
  return {};
}

}  // namespace

runtime::Result<std::vector<Reminder>> load_reminders(const fs::path& folder) {
  const fs::path file = reminders_file(folder);
  auto bytes = runtime::read_file(file, kLargestFile);
  std::string fault;
  std::vector<Reminder> readable;
  if (bytes) {
    auto reminders = deserialize_reminders(*bytes);
    if (reminders) return std::move(reminders).value();
    fault = reminders.take_error();
    readable = json::readable_elements<Reminder>(*bytes);
  } else {
    std::error_code error;
    if (!fs::exists(fs::symlink_status(file, error))) return readable;
    fault = std::move(bytes.take_error().sentence);
  }
  if (auto kept = keep_damaged_file(folder, fault, readable.size()); !kept) return runtime::fail(kept.take_error());
  return readable;
}

runtime::Status save_reminders(const fs::path& folder, const std::vector<Reminder>& reminders) {
  return runtime::replace_file(reminders_file(folder), json::to_text(reminders));
}

runtime::Result<std::string> set_reminder(shell::App& app, const VoiceAction& action) {
  const runtime::WallTime now = runtime::clock().wall_now();
  const date::time_zone& zone = runtime::local_zone();
  auto due = reminder_due(action.said, now, zone);
  if (!due) return runtime::fail(due.take_error());
  const Reminder reminder{runtime::now_millis(), *due, reminder_text(action.said, action.body)};
  const fs::path& folder = data_folder(app);
  {
    std::lock_guard lock(reminders_lock);
    auto reminders = load_reminders(folder);
    runtime::Status saved = reminders ? runtime::Status() : runtime::fail(reminders.take_error());
    if (saved) {
      reminders->push_back(reminder);
      saved = save_reminders(folder, *reminders);
    }
    if (!saved) {
      runtime::log(fmt::format("action: reminder not saved: {}", saved.error()));
      return runtime::fail(fmt::format("Couldn't save the reminder: {}.", saved.error()));
    }
  }
  runtime::log("action: reminder set");
  pill::post_pill_clickable(app, true);
  pill::update_pill(app, {.state = pill::PillState::reminder_set,
                              .text = fmt::format("Reminder at {}", reminder_label(reminder.at, now, zone)),
                              .id = reminder.id});
  runtime::clock().schedule_after(reminder_undo_time, [&app] { pill::post_pill_clickable(app, false); });
  return std::string();
}

void show_due_reminders(shell::App& app) {
  const fs::path& folder = data_folder(app);
  std::vector<Reminder> due;
  {
    std::lock_guard lock(reminders_lock);
    const auto now = static_cast<std::int64_t>(runtime::now_millis());
    auto stored = load_reminders(folder);
    if (!stored) return;
    std::vector<Reminder> pending;
    for (Reminder& reminder : *stored) (reminder.at <= now ? due : pending).push_back(std::move(reminder));
    if (!due.empty()) {
      const runtime::Status saved = save_reminders(folder, pending);
      if (!saved) runtime::log(fmt::format("reminders: the due ones stay in reminders.json: {}", saved.error()));
      std::erase_if(due, [&saved](const Reminder& reminder) {
        return saved ? shown_but_stored.contains(reminder.id) : !shown_but_stored.insert(reminder.id).second;
      });
      if (saved) shown_but_stored.clear();
    }
  }
  if (due.empty()) return;
  paste::place_pill_window(app);
  pill::post_pill_clickable(app, true);
  for (const Reminder& reminder : due) {
    pill::update_pill(app, {.state = pill::PillState::reminder,
                                .sounds = true,
                                .text = reminder.text,
                                .id = reminder.id});
  }
}

boost::asio::awaitable<void> run_reminders(shell::App* app) {
  for (;;) {
    co_await runtime::sleep(reminder_check_interval);
    show_due_reminders(*app);
  }
}

void remove_reminder(shell::App& app, std::uint64_t id) {
  pill::set_pill_clickable(app, false);
  const fs::path& folder = data_folder(app);
  std::lock_guard lock(reminders_lock);
  auto reminders = load_reminders(folder);
  if (!reminders) return;
  const auto removed = std::erase_if(*reminders, [id](const Reminder& reminder) { return reminder.id == id; });
  if (removed == 0) return;
  if (auto saved = save_reminders(folder, *reminders); !saved) {
    runtime::log(fmt::format("action: reminder not removed: {}", saved.error()));
    return;
  }
  runtime::log("action: reminder removed");
}

}  // namespace tirnel::actions
