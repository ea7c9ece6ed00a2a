/*
 * Spawns a terminal that runs the recorder and follows it through two files: the record itself,
 * and a ".ready" file beside it whose presence counts as the program reading.
 */
#include "support/terminal_window.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>

extern char** environ;

namespace tirnel::testing {

TerminalWindow::TerminalWindow(const std::filesystem::path& folder,
                               const std::function<std::vector<std::string>(const std::string&)>& command)
    : record_(folder / "record") {
  // Files left by an earlier run in the same folder would make reading() true too early.
  std::filesystem::remove(record_);
  std::filesystem::remove(record_.string() + ".ready");
  std::vector<std::string> args = command(std::string(TIRNEL_TTY_RECORDER) + " " + record_.string());
  std::vector<char*> argv;
  // These pointers lead into `args`, which must stay unchanged until the spawn.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  if (posix_spawnp(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
}

TerminalWindow::~TerminalWindow() {
  // After a failed spawn pid_ is -1, and kill(-1) would signal every process the user may signal.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

bool TerminalWindow::reading() const { return pid_ > 0 && std::filesystem::exists(record_.string() + ".ready"); }

bool TerminalWindow::ready(platform::WindowManager& windows) const {
  if (!reading()) return false;
  const auto front = windows.foreground_window();
  return front && windows.window_process_id(*front) == static_cast<std::uint32_t>(pid_);
}

std::string TerminalWindow::record() const {
  std::ifstream file(record_, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

std::string visible(const std::string& bytes) {
  std::string shown;
  for (char c : bytes) {
    // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, and pass
    // for control characters.
    if (static_cast<unsigned char>(c) < 0x20) {
      shown += '^';
      // Byte 0x03 plus '@' (0x40) gives 0x43, so it shows as ^C.
      shown += static_cast<char>(c + '@');
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace tirnel::testing
