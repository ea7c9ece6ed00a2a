// The tirnel executable with the meeting timers a desktop test names in its environment
// (support/meeting_timers.h), so that a case waits out a shortened chunk, patience or
// retry instead of a minute of real time while the rest of the program is the one users
// run. Only the test suite builds it: the shipped entry (src/app/main.cpp) reads none of
// these, so no user can change the program's timing with them. A value that is not a
// whole number of milliseconds above 0 ends it before anything starts.

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "cloud/sender.h"
#include "main/app_main.h"
#include "notes/pump.h"
#include "platform_linux/desktop_input.h"
#include "platform_linux/gtk_host.h"
#include "platform_linux/linux_services.h"
#include "support/meeting_timers.h"

namespace {

using std::chrono::milliseconds;

// Reads the variable into `value` when it is set; false when its text is not a valid value.
bool read_milliseconds(const char* name, std::optional<milliseconds>& value) {
  const char* text = std::getenv(name);
  if (text == nullptr) return true;
  long long count = 0;
  const char* end = text + std::strlen(text);
  const auto [stop, error] = std::from_chars(text, end, count);
  if (error != std::errc() || stop != end || count <= 0) {
    std::fprintf(stderr, "%s must be a whole number of milliseconds above 0, not \"%s\"\n", name, text);
    return false;
  }
  value = milliseconds(count);
  return true;
}

bool apply_test_timers() {
  namespace testing = tirnel::testing;
  std::optional<milliseconds> chunk, patience, retry_unit, notes_call;
  if (!read_milliseconds(testing::kMeetingChunkVariable, chunk) ||
      !read_milliseconds(testing::kStoppedPatienceVariable, patience) ||
      !read_milliseconds(testing::kRetryUnitVariable, retry_unit) ||
      !read_milliseconds(testing::kNotesCallVariable, notes_call)) {
    return false;
  }
  tirnel::notes::PumpTimers& timers = tirnel::notes::pump_timers();
  if (chunk) timers.cut_trigger = static_cast<std::size_t>(chunk->count()) * 16;  // 16 kHz
  if (patience) timers.stopped_patience = *patience;
  if (retry_unit) timers.retry_unit = *retry_unit;
  if (notes_call) tirnel::cloud::call_timeouts().notes = *notes_call;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (!apply_test_timers()) return 2;
  tirnel::platform_linux::LinuxServices services;
  tirnel::platform_linux::DesktopInput desktop;
  return tirnel::main::app_main(argc, argv, tirnel::platform_linux::make_gtk_host);
}
