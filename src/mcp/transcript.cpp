/*
 * Writes a transcript as plain text, formatting each line alone.
 */
#include "mcp/transcript.h"

#include <fmt/core.h>

#include "notes/speaker_label.h"

namespace tirnel::mcp {

std::string format_transcript_line(const notes::Line& line) {
  // `line.at` is in milliseconds, and minutes never roll over into hours: 3,725,000 gives 62:05.
  return fmt::format("[{:02}:{:02}] {}: {}", line.at / 60'000, line.at / 1'000 % 60, notes::speaker_label(line), line.text);
}

std::string transcript_text(const std::vector<notes::Line>& lines) {
  std::string text;
  for (const auto& line : lines) {
    if (&line != &lines.front()) text += '\n';
    text += format_transcript_line(line);
  }
  return text;
}

}  // namespace tirnel::mcp
