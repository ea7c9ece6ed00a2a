#include "turn/no_event_error.h"

namespace tirnel::turn {

std::string no_event_error(const std::optional<std::string>& error) {
  return error.value_or("Couldn't find an event in that.");
}

}  // namespace tirnel::turn
