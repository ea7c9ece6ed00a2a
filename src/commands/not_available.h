#pragma once
// The answer of a command whose body is not part of the program yet: a friendly sentence
// and one log line, never a pretended success.

#include <string_view>

#include "commands/command_table.h"

namespace tirnel::commands {

inline constexpr std::string_view not_available_text = "This isn't available yet.";

Answer not_available(CommandCall& call);
boost::asio::awaitable<Answer> not_available_async(CommandCall call);

}  // namespace tirnel::commands
