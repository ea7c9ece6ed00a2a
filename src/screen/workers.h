#pragma once
// The screen jobs, each run on a scoped thread of its own that its runner starts and joins
// at once, so that every accessibility object of one job lives and dies on that thread. A
// job that throws turns into the runner's sentence.

#include <string>

#include "runtime/error.h"
#include "screen/snapshot.h"

namespace tirnel::screen {

// The text of the largest on-screen document of the window in front, its white space runs
// made single blanks, for reading aloud.
runtime::Result<std::string> read_text_thread();
runtime::Result<ScreenSnapshot> snapshot_thread();
runtime::Result<void> click_element_thread(ScreenItem item);
runtime::Result<void> focus_field_thread(ScreenItem item);
runtime::Result<std::string> click_by_name_thread(std::string spoken);

// Block the caller (a job on the runtime's pool for blocking work) until the job is done.
runtime::Result<std::string> run_read_text();
runtime::Result<ScreenSnapshot> run_snapshot();
runtime::Result<void> run_click_element(const ScreenItem& item);
runtime::Result<void> run_focus_field(const ScreenItem& item);
runtime::Result<std::string> run_click_by_name(const std::string& spoken);

}  // namespace tirnel::screen
