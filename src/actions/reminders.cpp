#include "actions/reminders.h"

#include "runtime/log.h"

namespace tirnel::actions {

boost::asio::awaitable<void> run_reminders(shell::App*) {
  runtime::log("reminders: reminders are not part of this build");
  co_return;
}

}  // namespace tirnel::actions
