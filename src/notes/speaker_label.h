#pragma once

#include <string>

#include "notes/note.h"

namespace tirnel::notes {

// Who spoke a line, as exports and shares show it: "Me" for the user's lines (a speaker
// number on them included), "Speaker N" when the other side's speaker is known, else "Them".
std::string speaker_label(const Line& line);

}  // namespace tirnel::notes
