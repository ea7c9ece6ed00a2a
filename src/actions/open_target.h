#pragma once
// Opening what the user names: a deep link into an app, a website, a standard folder or the
// newest download, an installed app, a well-known web app, a file used lately, or the first
// result of a web search.

#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "runtime/error.h"
#include "shell/app.h"

namespace tirnel::actions {

// The URI of an app's own page that the target names ("steam library", "wifi").
std::optional<std::string> app_deep_link(std::string_view target);

// The pill's text on success ("✓ Opened Spotify") or the error sentence.
boost::asio::awaitable<runtime::Result<std::string>> open_target(shell::App& app, std::string target);

// Opens a web address and waits briefly for a window that `label` names, to bring it forward;
// fails with "Couldn't open {label}.".
boost::asio::awaitable<runtime::Status> open_url(shell::App& app, std::string address, std::string label);

}  // namespace tirnel::actions
