#pragma once
// The built tirnel as a child process of a desktop test: started with a home and runtime
// folder of its own, and its windows as the window manager lists them.

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tirnel::testing {

struct TirnelHome {
  std::filesystem::path executable;
  std::filesystem::path home;
  std::filesystem::path runtime;
  // Off unless a test reads the windows' accessibility trees: the bridge costs start-up time.
  bool accessibility = false;
};

// Starts `executable` with `args` under the home and runtime folders of `where`; standard
// input and output go to /dev/null. The environment's own data and config folders are
// dropped, so that everything lands in the home.
pid_t start_tirnel(const TirnelHome& where, std::vector<std::string> args = {});

// The client windows of a process, by their role ("main", "pill"), as X window ids in hex.
std::map<std::string, std::string> windows_of(pid_t pid);

}  // namespace tirnel::testing
