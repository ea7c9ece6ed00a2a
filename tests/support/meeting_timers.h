#pragma once
// Meeting timers that a desktop test shortens where the user cannot: a test starts
// tirnel_with_test_timers (tests/programs), the program as built with an entry that takes
// these from its environment; the program users run reads none of them and keeps its own.
// A case sets only what its wait is not about, and keeps each bound's proportions.

#include <chrono>
#include <string>
#include <vector>

namespace tirnel::testing {

inline constexpr const char* kMeetingChunkVariable = "TIRNEL_TEST_MEETING_CHUNK_MS";
inline constexpr const char* kStoppedPatienceVariable = "TIRNEL_TEST_STOPPED_PATIENCE_MS";
inline constexpr const char* kRetryUnitVariable = "TIRNEL_TEST_RETRY_UNIT_MS";
inline constexpr const char* kNotesCallVariable = "TIRNEL_TEST_NOTES_CALL_MS";

// The program's own values unless told.
struct MeetingTimers {
  std::chrono::milliseconds chunk{60'000};             // of a meeting's audio before it is cut
  std::chrono::milliseconds stopped_patience{60'000};  // how long a stop waits on a silent service
  std::chrono::milliseconds retry_unit{1'000};         // retries wait 2, 4, 8, 15, 15 ... of these
  std::chrono::milliseconds notes_call{90'000};        // one notes-session request in all

  // "NAME=value" entries for the program's environment.
  std::vector<std::string> environment() const {
    const auto entry = [](const char* name, std::chrono::milliseconds value) {
      return std::string(name) + "=" + std::to_string(value.count());
    };
    return {entry(kMeetingChunkVariable, chunk), entry(kStoppedPatienceVariable, stopped_patience),
            entry(kRetryUnitVariable, retry_unit), entry(kNotesCallVariable, notes_call)};
  }
};

}  // namespace tirnel::testing
