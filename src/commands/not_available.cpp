#include "commands/not_available.h"

#include <string>

#include <fmt/format.h>

#include "runtime/log.h"

namespace tirnel::commands {

Answer not_available(CommandCall& call) {
  runtime::log(fmt::format("command {}: not available yet", call.command()));
  return runtime::fail(std::string(not_available_text));
}

boost::asio::awaitable<Answer> not_available_async(CommandCall call) { co_return not_available(call); }

}  // namespace tirnel::commands
