#pragma once
// A terminal emulator of the desktop with the recording program (tests/programs/tty_recorder.cpp)
// inside it, started as a child process and stopped with the object.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/window_manager.h"

namespace tirnel::testing {

class TerminalWindow {
 public:
  // `command` gives the terminal's command line that runs the program it is given (a shell
  // command line) inside; the program keeps its record in `folder`.
  TerminalWindow(const std::filesystem::path& folder,
                 const std::function<std::vector<std::string>(const std::string&)>& command);
  ~TerminalWindow();
  TerminalWindow(const TerminalWindow&) = delete;
  TerminalWindow& operator=(const TerminalWindow&) = delete;

  // The program inside reads and the terminal's window is in front.
  bool ready(platform::WindowManager& windows) const;
  // The program inside reads (the window may be a terminal daemon's, of another process).
  bool reading() const;
  pid_t pid() const { return pid_; }
  // Every byte the program inside has read.
  std::string record() const;

 private:
  std::filesystem::path record_;
  pid_t pid_ = -1;
};

// Control characters as the terminal shows them typed: ^C, ^V, ^Z.
std::string visible(const std::string& bytes);

}  // namespace tirnel::testing
