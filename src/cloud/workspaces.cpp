#include "cloud/workspaces.h"

#include <fmt/format.h>

#include "cloud/selected_workspace.h"
#include "cloud/sender.h"
#include "settings/credentials.h"
#include "state/meeting_activity.h"

namespace tirnel::cloud {
namespace {

boost::asio::awaitable<runtime::Status> switch_to(state::AppState& state, std::uint64_t id) {
  if (state::meeting_running()) co_return runtime::fail(std::string(kStopMeetingFirst));
  if (id != 0) {
    auto confirmed = co_await send_workspace_request(state.http, fmt::format("/workspaces/{}/state", id), "GET",
                                                     std::nullopt);
    if (!confirmed) co_return runtime::fail(confirmed.take_error());
  }
  if (runtime::Status stored = settings::store_credential("workspace", std::to_string(id)); !stored) co_return stored;
  selected_workspace().store(id);
  co_return runtime::Status{};
}

}  // namespace

boost::asio::awaitable<runtime::Status> select_workspace(state::AppState& state, std::uint64_t id) {
  if (state.busy.exchange(true)) co_return runtime::fail(std::string(kFinishRecordingFirst));
  // Released however the switch ends, an exception or a dropped task included.
  struct Release {
    std::atomic<bool>& busy;
    ~Release() { busy.store(false); }
  } release{state.busy};
  co_return co_await switch_to(state, id);
}

}  // namespace tirnel::cloud
