#pragma once
// Data and config folders of the test program's own in place of the user's, so that GIO's
// lookups of applications and default programs find what a test registers there. They are
// set while the program starts, before anything asks GLib, which keeps its first answer.

#include <stdlib.h>

#include "support/temp_dir.h"

namespace tirnel::testing {

inline const TempDir& user_folders() {
  static TempDir folders;
  return folders;
}

[[maybe_unused]] inline const bool user_folders_set = [] {
  setenv("XDG_DATA_HOME", (user_folders().path() / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (user_folders().path() / "config").c_str(), 1);
  return true;
}();

}  // namespace tirnel::testing
