#pragma once
// The dictation controller: the one task that turns the key chords' events into one
// recording at a time, stops it at its time limit, hands stopped recordings to their turn,
// and serves paste-last, copy-last and the shortcut capture.

#include <chrono>
#include <cstdint>

#include <boost/asio/awaitable.hpp>

#include "hotkey/hotkey_event.h"
#include "runtime/channel.h"
#include "shell/app.h"

namespace tirnel::control {

inline constexpr std::chrono::seconds recording_limit{1200};
// A release sooner than this after the start is a short press, unless hands-free.
inline constexpr std::chrono::milliseconds short_press_limit{300};

// Runs until `events` has ended (every sender is gone) and no recording runs.
boost::asio::awaitable<void> run_controller(shell::App* app, runtime::Receiver<hotkey::HotkeyEvent> events);

// Arms the time limit of a start: 1,200 seconds from now the session's id goes on the limit
// channel. The timer is set before the call returns, so the limit counts from the start.
void limit_recording(runtime::Sender<std::uint64_t> limits, std::uint64_t id);

}  // namespace tirnel::control
