#include "actions/action_services.h"

#include <exception>

#include "runtime/async_runtime.h"

namespace tirnel::actions {

const ActionServices& action_services(shell::App& app) {
  static const ActionServices none;
  const std::shared_ptr<ActionServices> services = app.state<ActionServices>();
  return services ? *services : none;
}

boost::asio::awaitable<runtime::Status> run_blocking(std::function<runtime::Status()> work) {
  try {
    co_return co_await runtime::async_runtime().blocking(std::move(work));
  } catch (const std::exception& error) {
    co_return runtime::fail(std::string(error.what()));
  }
}

}  // namespace tirnel::actions
