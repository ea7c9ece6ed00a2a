#pragma once
// A dictation that ends by addressing the program (“... Tirnel, make it shorter”): the text
// to write and the instruction to apply to it.

#include <optional>
#include <string>
#include <string_view>

namespace tirnel::transcript {

struct InstructionSplit {
  std::string dictation;
  std::string instruction;

  bool operator==(const InstructionSplit&) const = default;
};

// The split at the last stand-alone product name followed by an instruction verb; none when
// the name is part of the sentence, nothing precedes it, or the instruction has no word or
// more than 30.
std::optional<InstructionSplit> split_instruction(std::string_view text);

// The split with the translation into `translate_to` added; a blank target adds nothing.
std::optional<InstructionSplit> build_instruction(std::string_view text, std::string_view translate_to);

}  // namespace tirnel::transcript
