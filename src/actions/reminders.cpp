#include "actions/reminders.h"

#include <fmt/format.h>

#include <mutex>
#include <set>

#include "actions/reminder_time.h"
#include "json/reader.h"
#include "json/writer.h"
#include "paste/foreground.h"
#include "pill/pill_update.h"
#include "pill/set_pill_clickable.h"
#include "runtime/async_runtime.h"
#include "runtime/atomic_file.h"
#include "runtime/kept_file.h"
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

// Sets the damaged file aside, which the next save (a rename) leaves whole. Logged when kept
// anew, so once, though the due check finds the same file every 15 seconds until something is
// saved; a file that cannot be kept is logged at every try.
runtime::Status keep_damaged_file(const fs::path& folder, const std::string& fault, std::size_t readable) {
  auto kept = runtime::set_aside(reminders_file(folder), kLargestFile);
  if (!kept) {
    runtime::log(fmt::format("reminders: reminders.json cannot be read ({}) and couldn't be kept as {} ({}); it is "
                             "not saved over",
                             fault, kept_name, kept.error()));
    return runtime::fail(fmt::format("reminders.json is damaged and couldn't be kept as {}", kept_name));
  }
  if (*kept) {
    runtime::log(fmt::format("reminders: reminders.json cannot be read whole ({}); its {} readable reminders stay and "
                             "the file is kept as {}",
                             fault, readable, (*kept)->filename().string()));
  }
  return {};
}

}  // namespace

runtime::Result<std::vector<Reminder>> load_reminders(const fs::path& folder) {
  const runtime::KeptFile bytes = runtime::read_kept_file(reminders_file(folder), kLargestFile);
  std::string fault;
  std::vector<Reminder> readable;
  switch (bytes.state) {
    case runtime::KeptState::absent:
      return readable;
    case runtime::KeptState::failed_for_now:
      return runtime::fail(fmt::format("reminders.json can't be read right now ({})", bytes.why));
    case runtime::KeptState::unusable:
      fault = bytes.why;
      break;
    case runtime::KeptState::present: {
      auto reminders = deserialize_reminders(bytes.content);
      if (reminders) return std::move(reminders).value();
      fault = reminders.take_error();
      readable = json::readable_elements<Reminder>(bytes.content);
    }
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

runtime::Status remove_reminder(shell::App& app, std::uint64_t id) {
  pill::set_pill_clickable(app, false);
  const fs::path& folder = data_folder(app);
  std::lock_guard lock(reminders_lock);
  auto reminders = load_reminders(folder);
  runtime::Status removed = reminders ? runtime::Status() : runtime::fail(reminders.take_error());
  if (removed) {
    if (std::erase_if(*reminders, [id](const Reminder& reminder) { return reminder.id == id; }) == 0) return {};
    removed = save_reminders(folder, *reminders);
  }
  if (!removed) {
    runtime::log(fmt::format("action: reminder not removed: {}", removed.error()));
    return runtime::fail(fmt::format("Couldn't remove the reminder: {}.", removed.error()));
  }
  runtime::log("action: reminder removed");
  return {};
}

}  // namespace tirnel::actions
