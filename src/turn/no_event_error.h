#pragma once
// The sentence for an answer that carried no calendar event.

#include <optional>
#include <string>

namespace tirnel::turn {

// The service's own error text when it gave one, else "Couldn't find an event in that.".
std::string no_event_error(const std::optional<std::string>& error);

}  // namespace tirnel::turn
