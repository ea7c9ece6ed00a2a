#include "notes/speaker_label.h"

#include <fmt/core.h>

namespace tirnel::notes {

std::string speaker_label(const Line& line) {
  if (line.who == "me") return "Me";
  if (line.speaker) return fmt::format("Speaker {}", *line.speaker);
  return "Them";
}

}  // namespace tirnel::notes
