#pragma once
// The built tirnel as a child process of a desktop test, started the way a user's desktop
// would start it: with a home and runtime folder of its own and the local cloud peer as its
// API base; its windows as the window manager lists them; speech for its microphone.

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tirnel::testing {

struct TirnelHome {
  std::filesystem::path home;
  std::filesystem::path runtime;
  // Empty: the child has no API base, and every cloud call fails.
  std::string api_base;
  // Off unless a test reads the windows' accessibility trees: the bridge costs start-up time.
  bool accessibility = false;
  // "NAME=value" entries for the child's environment, in place of the test's own values of
  // those names (build settings a test points at its peers).
  std::vector<std::string> environment;

  // Where tirnel keeps its files under `home`.
  std::filesystem::path data_folder() const { return home / ".local" / "share" / "app.tirnel.desktop"; }
};

// Starts `executable` with `args`; standard input and output go to /dev/null. The
// environment's own data and config folders are dropped, so that everything lands in the home.
pid_t launch_tirnel(const std::string& executable, const TirnelHome& where, std::vector<std::string> args = {});

// Ends a child started by launch_tirnel: SIGTERM, then SIGKILL when it has not exited within
// 10 s. Nothing of the test's answers the child meanwhile: a test whose services (a tray
// watcher) the child calls while it shuts down stops it while pumping them instead.
void stop_tirnel(pid_t pid);

// For the message of a test that waited in vain: the child's own processes (its web
// processes) and the last lines of its log.
std::string report_on(pid_t pid, const TirnelHome& where);

// The client windows of a process, by their role ("main", "pill"), as X window ids in hex.
std::map<std::string, std::string> windows_of(pid_t pid);

// Whether a process shows a dialog window (a message box; its main window and pill are not).
bool shows_dialog(pid_t pid);

// Speech at 48 kHz of `phrase`, made once in `folder` with espeak-ng and sox; empty on failure.
std::filesystem::path speech_file(const std::filesystem::path& folder, const std::string& phrase);

// Plays a sound file into the session's microphone feed and returns when it has played.
bool speak_into_microphone(const std::filesystem::path& wav);

// Plays a sound file on the session's speakers (what the PC plays) and returns when it has played.
bool play_on_speakers(const std::filesystem::path& wav);

}  // namespace tirnel::testing
