#pragma once
// The top-level window of another program that best matches a spoken app name, brought to
// the front ("switch to Slack"), watched for after opening an app or a site, and closed.

#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "platform/window_manager.h"

namespace tirnel::actions {

// The best-scoring visible, titled window of another process, nearest the front among
// equals. A window scores by its program's name, or by its title capped at 50, so that a
// browser tab that merely mentions the name loses to the app itself.
std::optional<platform::WindowId> find_app_window(std::string_view name);

// Restores the window when minimised and brings it forward; true when it is in front after.
bool bring_to_front(std::string_view name);

// The window's title in normalize_text's form.
std::string window_title(platform::WindowId window);

// Watches about four seconds for a window that the label names and brings it forward.
boost::asio::awaitable<void> switch_to_app(std::string label);

// Asks the named app's window, or the window in front when no name is given, to close;
// true when the request was posted. This program's own window in front is never closed.
bool close_foreground_window(const std::optional<std::string>& name);

}  // namespace tirnel::actions
