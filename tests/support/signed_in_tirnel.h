#pragma once
// The built tirnel as a signed-in user starts it, for a desktop test suite that drives its
// main window: a home and runtime folder of its own, onboarded, the session in the desktop
// session's keyring, the local cloud peer as its API base and the accessibility bridge on.
// A suite makes one, installs the peer's services it needs and puts files into the home,
// then starts it. Header only: just the desktop tests, which link the Linux platform, include it.

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "peers/cloud_service.h"
#include "platform_linux/secret_service_credential_store.h"
#include "settings/credentials.h"
#include "support/atspi_search.h"
#include "support/meeting_timers.h"
#include "support/status_notifier_watcher.h"
#include "support/temp_dir.h"
#include "support/tirnel_process.h"

namespace tirnel::testing {

class SignedInTirnel {
 public:
  SignedInTirnel() {
    std::filesystem::permissions(runtime_.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    std::filesystem::create_directories(data_folder());
    write_file(data_folder() / "settings.json", R"({"onboarded": true})");
  }
  // Stops the program before the peer it may still call goes, then forgets the session.
  ~SignedInTirnel() {
    stop();
    (void)settings::store_credential("session", "");
  }
  SignedInTirnel(const SignedInTirnel&) = delete;
  SignedInTirnel& operator=(const SignedInTirnel&) = delete;

  // Signs in and launches with `environment` ("NAME=value" entries) and `arguments`; true
  // once `window` is up (the main window, or the pill of a start from login).
  bool start(std::vector<std::string> environment = {}, std::vector<std::string> arguments = {},
             const std::string& window = "main") {
    return launch(TIRNEL_EXECUTABLE, std::move(environment), std::move(arguments), window);
  }

  // The same on the build of the program that takes `timers` (support/meeting_timers.h).
  bool start_with(const MeetingTimers& timers, std::vector<std::string> environment = {}) {
    for (std::string& entry : timers.environment()) environment.push_back(std::move(entry));
    return launch(TIRNEL_WITH_TEST_TIMERS, std::move(environment), {}, "main");
  }

  // A later launch with `arguments`, as the user's desktop starts it while the program runs:
  // it hands them to the running program and ends. True when it ended within 20 s, having
  // handed them over.
  bool launch_again(std::vector<std::string> arguments) {
    const pid_t later = launch_tirnel(TIRNEL_EXECUTABLE,
                                      {.home = home_.path(), .runtime = runtime_.path(), .api_base = peer_.base_address()},
                                      std::move(arguments));
    int status = 0;
    const bool ended = pump_until([&] { return waitpid(later, &status, WNOHANG) == later; }, std::chrono::seconds(20));
    if (!ended) stop_tirnel(later);
    return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  // Ends the program (see stop_tirnel), for a suite that clears the keyring of its own
  // records afterwards.
  void stop() { stop_tirnel(std::exchange(pid_, -1)); }

  // Kills the program as a crash would, leaving it no moment to save anything.
  void crash() {
    const pid_t pid = std::exchange(pid_, -1);
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }

  // What the desktop's accessibility tree, the process list and the log show of the
  // program, for the message of a search that failed.
  std::string report() const { return describe_program(pid_) + report_on(pid_, TirnelHome{.home = home_.path()}); }

  pid_t pid() const { return pid_; }
  const std::filesystem::path& home() const { return home_.path(); }
  std::filesystem::path data_folder() const { return TirnelHome{home_.path()}.data_folder(); }
  peers::CloudService& peer() { return peer_; }

 private:
  bool launch(const std::string& executable, std::vector<std::string> environment, std::vector<std::string> arguments,
              const std::string& window) {
    if (!settings::store_credential("session", "desktop-session")) return false;
    pid_ = launch_tirnel(executable,
                         {.home = home_.path(),
                          .runtime = runtime_.path(),
                          .api_base = peer_.base_address(),
                          .accessibility = true,
                          .environment = std::move(environment)},
                         std::move(arguments));
    return pump_until([&] { return windows_of(pid_).count(window) == 1; }, std::chrono::seconds(30));
  }

  TempDir home_;
  TempDir runtime_;
  peers::CloudService peer_;
  platform_linux::SecretServiceCredentialStore credentials_;
  platform::ScopedCredentialStore use_credentials_{credentials_};
  pid_t pid_ = -1;
};

}  // namespace tirnel::testing
