#include "support/entry_window.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "programs/hex.h"

namespace tirnel::testing {
using programs::from_hex;
using programs::to_hex;

std::string EntryWindow::program() { return TIRNEL_ENTRY_WINDOW; }
std::string EntryWindow::form_program() { return TIRNEL_FORM_WINDOW; }
std::string EntryWindow::list_program() { return TIRNEL_LIST_WINDOW; }
std::string EntryWindow::page_program() { return TIRNEL_PAGE_WINDOW; }

EntryWindow::EntryWindow() : EntryWindow(program(), false) {}

EntryWindow::EntryWindow(const std::string& path, bool accessible, const std::vector<std::string>& arguments) {
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  int in[2], out[2];
  if (pipe(in) != 0) return;
  if (pipe(out) != 0) {
    close(in[0]);
    close(in[1]);
    return;
  }
  pid_ = fork();
  if (pid_ == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    close(in[0]);
    close(in[1]);
    close(out[0]);
    close(out[1]);
    if (accessible) {
      unsetenv("NO_AT_BRIDGE");
    } else {
      setenv("NO_AT_BRIDGE", "1", 1);
    }
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  to_child_ = in[1];
  from_child_ = out[0];
  if (pid_ < 0) return;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    auto line = next_line(std::chrono::seconds(20));
    if (!line) break;
    if (line->starts_with("ready ")) {
      window_ = std::stoul(line->substr(6), nullptr, 16);
      break;
    }
  }
}

EntryWindow::~EntryWindow() {
  if (to_child_ >= 0) close(to_child_);  // the program ends when its input does
  if (pid_ > 0) {
    int status = 0;
    for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++i) usleep(20'000);
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
  }
  if (from_child_ >= 0) close(from_child_);
}

std::optional<std::string> EntryWindow::next_line(std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (true) {
    if (auto end = buffered_.find('\n'); end != std::string::npos) {
      std::string line = buffered_.substr(0, end);
      buffered_.erase(0, end + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd fd{from_child_, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[4096];
    const ssize_t got = read(from_child_, chunk, sizeof chunk);
    if (got <= 0) return std::nullopt;
    buffered_.append(chunk, static_cast<std::size_t>(got));
  }
}

bool EntryWindow::wait_for(const std::string& line, std::chrono::milliseconds patience) {
  return wait_until([&](const std::string& next) { return next == line; }, patience);
}

bool EntryWindow::wait_until(const std::function<bool(const std::string&)>& matches,
                             std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    auto next = next_line(left);
    if (!next) return false;
    seen_.push_back(*next);
    if (matches(*next)) return true;
  }
}

bool EntryWindow::command(const std::string& line, const std::string& answer) {
  const std::string sent = line + "\n";
  if (write(to_child_, sent.data(), sent.size()) != static_cast<ssize_t>(sent.size())) return false;
  return wait_for(answer);
}

bool EntryWindow::set_text(const std::string& text) { return command("set " + text, "set"); }

bool EntryWindow::select_text(const std::string& text) { return command("select " + text, "selected"); }

bool EntryWindow::stamp_changes() { return command("stamp", "stamping"); }

std::optional<std::chrono::steady_clock::time_point> EntryWindow::change_time(const std::string& text) const {
  for (std::size_t i = seen_.size(); i-- > 1;) {
    if (seen_[i] != "text " + text || !seen_[i - 1].starts_with("changed ")) continue;
    return std::chrono::steady_clock::time_point(std::chrono::microseconds(std::stoll(seen_[i - 1].substr(8))));
  }
  return std::nullopt;
}

bool EntryWindow::copy(const std::string& text) { return command("copy " + text, "copied"); }

std::optional<std::string> EntryWindow::clipboard() { return answer_of("clipboard", "clipboard "); }

bool EntryWindow::offer(const std::vector<platform::ClipboardFormat>& formats) {
  std::string line = "offer";
  for (const platform::ClipboardFormat& format : formats) line += " " + format.name + "=" + to_hex(format.data);
  return command(line, "offered");
}

std::optional<std::string> EntryWindow::read_format(const std::string& name) {
  auto answer = answer_of("read " + name, "read ");
  if (!answer || *answer == "none") return std::nullopt;
  return from_hex(*answer);
}

std::optional<std::string> EntryWindow::answer_of(const std::string& command, const std::string& prefix) {
  const std::string sent = command + "\n";
  if (write(to_child_, sent.data(), sent.size()) != static_cast<ssize_t>(sent.size())) return std::nullopt;
  while (auto line = next_line(std::chrono::seconds(10))) {
    seen_.push_back(*line);
    if (line->starts_with(prefix)) return line->substr(prefix.size());
  }
  return std::nullopt;
}

}  // namespace tirnel::testing
