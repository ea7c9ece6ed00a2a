#include "notes/note_time.h"

#include <chrono>

namespace tirnel::notes {

std::optional<runtime::WallTime> note_time(std::uint64_t millis) {
  using std::chrono::milliseconds;
  const auto limit =
      std::chrono::duration_cast<milliseconds>(runtime::WallTime::max().time_since_epoch()) - std::chrono::hours(24);
  if (millis > static_cast<std::uint64_t>(limit.count())) return std::nullopt;
  return runtime::WallTime(milliseconds(static_cast<std::int64_t>(millis)));
}

}  // namespace tirnel::notes
