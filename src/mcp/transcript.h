#pragma once
// The transcript as the tool server gives it: "[mm:ss] Label: text" per line.

#include <string>
#include <vector>

#include "notes/note.h"

namespace tirnel::mcp {

// "[" minutes (at least two digits) ":" seconds "] " label (notes::speaker_label) ": " text.
std::string format_transcript_line(const notes::Line& line);

// Every line formatted, joined with line feeds, none at the end.
std::string transcript_text(const std::vector<notes::Line>& lines);

}  // namespace tirnel::mcp
