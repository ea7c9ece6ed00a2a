#pragma once
// The developer switches a later launch may hand to the running instance: run a command or a
// screen task from typed text, confirm or stop the task, turn the task debug log on or off
// and save what the screen reader sees. They act only while the setting
// `developer_switches` is on, since any local program can start the application.

#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "runtime/error.h"
#include "shell/app.h"

namespace tirnel::task {

// Carries out the switch among `args` (program path first); true when one acted.
bool run_dev_args(shell::App& app, const std::vector<std::string>& args);

boost::asio::awaitable<void> run_dev_command(shell::App& app, std::string text);
boost::asio::awaitable<void> run_dev_task(shell::App& app, std::string text);
boost::asio::awaitable<void> save_screen_snapshot(shell::App& app, std::string label);

// Ok("text") or Err("text"), with quotes, backslashes and control characters escaped.
std::string describe_dev_outcome(const runtime::Result<std::string>& outcome);
// "{HHMMSS}-{label}.json" with every character of the label that is no letter or digit as "_".
std::string screen_dump_name(std::string_view time, std::string_view label);

}  // namespace tirnel::task
