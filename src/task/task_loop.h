#pragma once
// One screen task from start to end: read the window in front, ask the cloud service for the
// next step with the goal and the history, check the step against the loop's guards and,
// when asked, the user's confirmation, carry it out and pause; at most 16 cycles.

#include <string>

#include <boost/asio/awaitable.hpp>

#include "runtime/error.h"
#include "shell/app.h"

namespace tirnel::task {

// Success with the "done" step's `say`, or failure with the reason the task ended; refused
// with "Another task is still running." while one runs.
boost::asio::awaitable<runtime::Result<std::string>> run_task(shell::App& app, std::string goal, std::string task);

// The signature of a step: its verb, the item (by number, or by name for the circle
// guard) and its texts, with absent fields told apart from present ones.
std::string step_signature(std::string_view verb, std::string_view item, const std::optional<std::string>& keys,
                           const std::optional<std::string>& text, const std::optional<std::string>& what);

}  // namespace tirnel::task
