#pragma once
// Readings and screen tasks run beside the dictations, but while a recording runs the pill is
// the dictation's. What they have to show then waits until the recording has ended and the
// dictation's own notice has had its moment, as the reading's own state does.

#include <chrono>

#include <boost/asio/awaitable.hpp>

#include "runtime/clock.h"

namespace tirnel::pill {

inline constexpr runtime::Duration after_recording = std::chrono::milliseconds(2500);

// At once when nothing records; otherwise once a recording ended `after_recording` ago and
// none has started since.
boost::asio::awaitable<void> wait_until_not_recording();

}  // namespace tirnel::pill
