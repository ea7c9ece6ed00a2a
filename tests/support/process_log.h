#pragma once
// The process's log (main::log), opened once per test program in a folder of its
// own, so that tests can read the lines the code under test wrote.

#include <string>

namespace tirnel::testing {

// Marks the end of the log when made; new_lines() gives what was written since.
class LogWatch {
 public:
  LogWatch();
  std::string new_lines() const;

 private:
  std::size_t start_;
};

// Removes the log's folder now, for a test program that ends without destroying its objects.
void remove_process_log();

}  // namespace tirnel::testing
