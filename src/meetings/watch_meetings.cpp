#include "meetings/watch_meetings.h"

#include "runtime/log.h"

namespace tirnel::meetings {

boost::asio::awaitable<void> watch_meetings(shell::App*) {
  runtime::log("meetings: meeting detection is not part of this build");
  co_return;
}

}  // namespace tirnel::meetings
