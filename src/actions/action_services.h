#pragma once
// What voice actions ask of the parts of the program that are built beside or above them:
// clicking the controls of other programs by name, screen tasks, reading aloud and the
// calendar. The program registers one record of them in the application's state registry; an
// action whose service is missing answers that it can't do that yet.

#include <functional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "actions/voice_action.h"
#include "runtime/error.h"
#include "shell/app.h"

namespace tirnel::actions {

inline constexpr std::string_view cant_do_text = "Tirnel can't do that yet.";

struct ActionServices {
  // Clicks the control of the window in front that bears the name; an error sentence else.
  // Blocking: it runs on the blocking pool.
  std::function<runtime::Status(const std::string& name)> click_by_name;

  // A screen task toward `goal`: its success text or its error sentence.
  std::function<boost::asio::awaitable<runtime::Result<std::string>>(std::string goal, std::string task)> run_task;
  std::function<boost::asio::awaitable<runtime::Result<std::string>>(VoiceAction action)> read_aloud;
  // The calendar connections by provider ({"google": {"connected": true}, ...}).
  std::function<nlohmann::json()> calendar_status;
};

// The registered services, or a record with none.
const ActionServices& action_services(shell::App& app);

}  // namespace tirnel::actions
