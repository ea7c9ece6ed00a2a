#pragma once
// The application inside a browser or terminal window, named by the window's title: an AI
// command-line tool in a terminal, or a known web or desktop application.

#include <optional>
#include <string>
#include <string_view>

namespace tirnel::style {

std::optional<std::string> app_from_title(std::string_view executable, std::string_view title);

}  // namespace tirnel::style
