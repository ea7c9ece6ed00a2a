#pragma once
// One-click changes to the dictation just pasted: shorter, friendlier, more formal, or the raw
// transcript back. A dictation can be changed once, within 30 seconds.

#include <string>

#include <boost/asio/awaitable.hpp>

#include "shell/app.h"

namespace tirnel::turn {

// Shows the outcome in the pill; nothing is returned.
boost::asio::awaitable<void> run_quick_action(shell::App& app, std::string action);

}  // namespace tirnel::turn
