#include "pill/beside_recording.h"

#include "runtime/tasks.h"
#include "state/dictation_flags.h"

namespace tirnel::pill {

namespace {
// How often a waiting notice looks whether the recording has ended.
constexpr runtime::Duration recording_check = std::chrono::milliseconds(200);
}  // namespace

boost::asio::awaitable<void> wait_until_not_recording() {
  while (state::listening().load()) {
    do {
      co_await runtime::sleep(recording_check);
    } while (state::listening().load());
    co_await runtime::sleep(after_recording);
  }
}

}  // namespace tirnel::pill
