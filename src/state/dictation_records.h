#pragma once
// What a finished or failed dictation leaves behind in the shared state for the next steps:
// continuing text pasted into the same window, quick actions on the last dictation and the
// retry of a dictation whose recognition failed.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/clock.h"

namespace tirnel::state {

// The last text pasted by a dictation, so that a dictation into the same window shortly
// after can continue it.
struct LastPaste {
  std::string text;
  std::uint64_t window = 0;  // the window that was in front
  runtime::SteadyTime time{};
};

// The last dictation that offered quick actions.
struct LastDictation {
  std::string text;                 // the final text
  std::string raw;                  // as recognised, without a trailing "press enter"
  std::string app;                  // the target application's name
  std::optional<std::string> turn;  // the cloud service's turn identifier
  runtime::SteadyTime time{};
  std::uint64_t window = 0;
};

// The audio of a dictation whose recognition failed, kept for a retry.
struct KeptDictation {
  std::vector<std::int16_t> samples;  // mono
  std::string app;
  runtime::SteadyTime kept_at{};  // also identifies this kept dictation to its expiry
  std::uint64_t id = 0;           // the session id of the failed recording
  std::uint64_t window = 0;
  std::uint32_t rate = 0;
};

}  // namespace tirnel::state
