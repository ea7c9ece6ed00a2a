#include "turn/keep_if_recent.h"

#include <chrono>

namespace tirnel::turn {

std::optional<state::LastPaste> keep_if_recent(std::optional<state::LastPaste> last_paste) {
  if (!last_paste) return std::nullopt;
  const auto age = std::chrono::duration_cast<std::chrono::seconds>(runtime::clock().steady_now() - last_paste->time);
  if (age >= std::chrono::seconds(120)) return std::nullopt;
  return last_paste;
}

}  // namespace tirnel::turn
