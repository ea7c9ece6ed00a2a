#pragma once
// Short spoken requests that act on the window in front: closing a tab, a window or an app,
// keyboard phrases ("scroll down", "go back", "undo") and clicking a control by its name.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "runtime/error.h"
#include "shell/app.h"

namespace tirnel::actions {

struct KeyPhrase {
  std::vector<std::uint32_t> chord;  // Windows virtual keys, pressed in order, released in reverse
  std::string label;                 // "Scrolled down"
  bool operator==(const KeyPhrase&) const = default;
};

std::optional<KeyPhrase> match_key_phrase(std::string_view request);

// The name of the control a click request names: "press the send button" gives "send".
std::string click_target(std::string_view request);

// "✓ ..." or the error sentence.
boost::asio::awaitable<runtime::Result<std::string>> click_or_close(shell::App& app, std::string request);

}  // namespace tirnel::actions
