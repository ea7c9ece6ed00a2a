#pragma once
// What voice actions ask of the program around them: typing into and clicking other
// programs (the desktop integration), screen tasks, reading aloud and the calendar. The
// program registers one record of them in the application's state registry; an action whose
// service is missing answers that it can't do that yet.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "actions/voice_action.h"
#include "runtime/error.h"
#include "shell/app.h"

namespace tirnel::actions {

inline constexpr std::string_view cant_do_text = "Tirnel can't do that yet.";

struct ActionServices {
  // Blocking: they run on the blocking pool.
  std::function<runtime::Status(const std::string& text)> paste_text;  // into the focused field, no Enter
  std::function<runtime::Status(const std::string& text)> copy_text;   // onto the clipboard
  // Presses the Windows virtual keys in order and releases them in reverse, once the user
  // has let go of the shortcut.
  std::function<void(const std::vector<std::uint32_t>& chord)> press_chord;
  // Clicks the control of the window in front that bears the name; an error sentence else.
  std::function<runtime::Status(const std::string& name)> click_by_name;

  // A screen task toward `goal`: its success text or its error sentence.
  std::function<boost::asio::awaitable<runtime::Result<std::string>>(std::string goal, std::string task)> run_task;
  std::function<boost::asio::awaitable<runtime::Result<std::string>>(VoiceAction action)> read_aloud;
  // The calendar connections by provider ({"google": {"connected": true}, ...}).
  std::function<nlohmann::json()> calendar_status;
};

// The registered services, or a record with none.
const ActionServices& action_services(shell::App& app);

// Runs `work` on the blocking pool; a job that throws fails with the exception's text.
boost::asio::awaitable<runtime::Status> run_blocking(std::function<runtime::Status()> work);

}  // namespace tirnel::actions
