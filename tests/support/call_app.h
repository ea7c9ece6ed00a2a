#pragma once
// A program named like a call app on the test desktop: the call window (tests/programs),
// copied under the app's executable name, which records from the session's microphone when
// told to ("record", then "stop"). Header only: the path of the call window is known to the
// desktop test executables alone.

#include <filesystem>
#include <memory>
#include <string>

#include "support/entry_window.h"

namespace tirnel::testing {

// The call window running as `executable` from `folder`.
inline std::unique_ptr<EntryWindow> call_app(const std::filesystem::path& folder, const std::string& executable) {
  const std::filesystem::path copy = folder / executable;
  std::filesystem::copy_file(TIRNEL_CALL_WINDOW, copy, std::filesystem::copy_options::overwrite_existing);
  return std::make_unique<EntryWindow>(copy.string(), false);
}

}  // namespace tirnel::testing
