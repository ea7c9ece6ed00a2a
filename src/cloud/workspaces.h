#pragma once
// Switching between the personal account (0) and a company workspace.

#include <cstdint>

#include <boost/asio/awaitable.hpp>

#include "runtime/error.h"
#include "state/app_state.h"

namespace tirnel::cloud {

inline constexpr std::string_view kFinishRecordingFirst = "Finish your recording before switching workspaces.";
inline constexpr std::string_view kStopMeetingFirst = "Stop your meeting before switching workspaces.";

// Selects `id` once the service has confirmed it (nothing is asked for 0) and it is stored;
// holds `busy` meanwhile, so that no dictation starts during a switch nor a switch during
// a dictation. A failure leaves the previous selection in force.
boost::asio::awaitable<runtime::Status> select_workspace(state::AppState& state, std::uint64_t id);

}  // namespace tirnel::cloud
