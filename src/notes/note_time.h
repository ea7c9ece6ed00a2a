#pragma once

#include <cstdint>
#include <optional>

#include "runtime/clock.h"

namespace tirnel::notes {

// A time stored in a note (milliseconds since the Unix epoch) as a moment of the wall clock;
// none when it lies beyond what the clock can hold, with a day to spare for the time zone.
std::optional<runtime::WallTime> note_time(std::uint64_t millis);

}  // namespace tirnel::notes
