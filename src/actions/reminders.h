#pragma once
// Reminders set by voice, kept in reminders.json in the data folder: setting one with its
// confirmation and Undo in the pill, the task that shows each when it falls due, and the
// removal that the Undo and the pill's clean-up ask for.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "actions/reminder.h"
#include "actions/voice_action.h"
#include "runtime/clock.h"
#include "runtime/error.h"
#include "shell/app.h"

namespace tirnel::actions {

inline constexpr runtime::Duration reminder_check_interval = std::chrono::seconds(15);
inline constexpr runtime::Duration reminder_undo_time = std::chrono::seconds(6);

// The stored reminders; a missing file reads as none. A damaged or unusable file gives every
// entry that still reads as a reminder, and is first set aside as "reminders.json.bad" (which
// survives the next save) and logged, so that what the next save drops is not lost. Fails when
// a damaged file cannot be kept so, and when the file can't be read for the moment (no
// descriptor or memory to spare, an input/output error): it must not be saved over then.
runtime::Result<std::vector<Reminder>> load_reminders(const std::filesystem::path& data_folder);
// Replaces the file whole: a crash or a full disk leaves the old list or the new, nothing in
// between. Error: the operating system's description of what failed.
runtime::Status save_reminders(const std::filesystem::path& data_folder, const std::vector<Reminder>& reminders);

// Stores the reminder that the action asks for and confirms it in the pill with an Undo;
// succeeds with an empty text, or fails with the grammar's sentence or one that says the
// reminder could not be saved (then nothing is confirmed).
runtime::Result<std::string> set_reminder(shell::App& app, const VoiceAction& action);

// One check: takes the due reminders out of the file and shows each in the pill.
void show_due_reminders(shell::App& app);

// Every 15 seconds for the life of the process: show_due_reminders.
boost::asio::awaitable<void> run_reminders(shell::App* app);

// The body of reminder_remove: the pill lets clicks through again, and the reminder with
// that id leaves the file. Error: the sentence saying why it could not, with the file as it was.
runtime::Status remove_reminder(shell::App& app, std::uint64_t id);

}  // namespace tirnel::actions
