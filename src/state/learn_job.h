#pragma once
// One pasted text handed to the learning watcher, which compares it with the user's later
// edits of the same field.

#include <cstdint>
#include <string>

namespace tirnel::state {

struct LearnJob {
  bool capture = false;       // training capture saved this dictation
  std::uint64_t at = 0;       // the time stamp training capture saved it under
  std::string pasted;         // the final text that was pasted
  std::string category;       // style category of the target application
  std::uint64_t generation = 0;  // the learning generation right after this job's increment
};

}  // namespace tirnel::state
