/*
 * Reads a process's memory figures from /proc and limits its address space relative to them. The
 * capped run forks, so the limit binds the child alone, and the child's text comes back through a
 * pipe. How the child ended decides whether that text or a description of the ending is returned.
 */
#include "support/address_space.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <string_view>

#include <fmt/format.h>

namespace tirnel::testing {

bool address_space_caps_work() {
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return false;
#endif
#endif
  return true;
}

namespace {

std::size_t status_bytes(pid_t pid, std::string_view field) {
  std::ifstream status(fmt::format("/proc/{}/status", pid));
  std::string line;
  while (std::getline(status, line)) {
    // The number parser skips the padding after the field and stops at the unit: "VmSize:    2048
    // kB" gives 2048 * 1024 = 2097152.
    if (line.starts_with(field)) return std::stoull(line.substr(field.size())) * 1024;  // given in kB
  }
  return 0;
}

}  // namespace

std::size_t address_space_bytes(pid_t pid) { return status_bytes(pid, "VmSize:"); }

std::size_t address_space_peak_bytes(pid_t pid) { return status_bytes(pid, "VmPeak:"); }

bool cap_address_space(pid_t pid, std::size_t headroom) {
  const std::size_t now = address_space_bytes(pid);
  // Without this, an unreadable size would make the cap the headroom alone.
  if (now == 0) return false;
  const rlimit cap{now + headroom, now + headroom};
  return ::prlimit(pid, RLIMIT_AS, &cap, nullptr) == 0;
}

std::string run_with_headroom(std::size_t headroom, const std::function<std::string()>& body) {
  int result[2];
  if (::pipe(result) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child < 0) return "no child process";
  if (child == 0) {
    ::close(result[0]);
    std::string said;
    if (!cap_address_space(::getpid(), headroom)) {
      said = "could not cap the address space";
    } else {
      try {
        said = body();
      } catch (const std::exception& error) {
        said = fmt::format("threw {}", error.what());
      }
    }
    // A pipe may take only part of a long text per call, so the rest is sent again from where it
    // stopped.
    for (std::size_t written = 0; written < said.size();) {
      const ssize_t wrote = ::write(result[1], said.data() + written, said.size() - written);
      if (wrote <= 0) ::_exit(1);
      written += static_cast<std::size_t>(wrote);
    }
    ::_exit(0);
  }
  ::close(result[1]);
  std::string said;
  char buffer[4096];
  // Drained before waiting: a child with more text than the pipe holds would otherwise block in
  // its write and never exit.
  for (ssize_t got; (got = ::read(result[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(got));
  ::close(result[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) return fmt::format("ended by signal {}", WTERMSIG(status));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return fmt::format("exited {}", WEXITSTATUS(status));
  return said;
}

}  // namespace tirnel::testing
