#pragma once
// What a shell command line of the test's own prints on its standard output.

#include <string>

namespace tirnel::testing {

// Waits at most a minute: a command that has not ended by then (a client of a display that
// stopped answering) is killed with what it started, and what it printed is returned with a
// line that says so, which no caller takes for an answer.
std::string command_output(const std::string& command);

}  // namespace tirnel::testing
