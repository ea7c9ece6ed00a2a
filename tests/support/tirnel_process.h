#pragma once
// The built tirnel started as a child process with a home and runtime folder of its own and
// the local cloud peer as its API base, the way a user's desktop would start it.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tirnel::testing {

struct TirnelHome {
  std::filesystem::path home;
  std::filesystem::path runtime;
  std::string api_base;

  // Where tirnel keeps its files under `home`.
  std::filesystem::path data_folder() const { return home / ".local" / "share" / "app.tirnel.desktop"; }
};

// Starts `executable` with `args`; its standard input and output go to /dev/null.
pid_t launch_tirnel(const std::string& executable, const TirnelHome& where, std::vector<std::string> args = {});

// Speech at 48 kHz of `phrase`, made once in `folder` with espeak-ng and sox; empty on failure.
std::filesystem::path speech_file(const std::filesystem::path& folder, const std::string& phrase);

// Plays a sound file into the session's microphone feed and returns when it has played.
bool speak_into_microphone(const std::filesystem::path& wav);

}  // namespace tirnel::testing
