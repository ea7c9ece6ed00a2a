#pragma once
// One running instance per user: the first launch listens on a Unix socket that only its
// user may reach; a later launch hands its arguments and working folder to it and ends.
// The instance reads up to 8 launches at once, each within 5 seconds of the process clock,
// so that a connection that sends slowly or not at all cannot keep a launch out.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/error.h"
#include "runtime/thread.h"

namespace tirnel::shell {

// How the instance answers a later launch: taken, or not now because its start has not
// finished or because it is ending. A later launch waits out either (up to 10 seconds): for
// the start to finish, or for the ending instance to go, and then runs as the instance itself.
enum class LaunchAnswer { taken, starting, ending };

// A later launch's command line (program path first) and its working folder.
using LaunchHandler = std::function<LaunchAnswer(std::vector<std::string> args, std::string working_folder)>;

class InstanceListener {
 public:
  InstanceListener(int socket, std::filesystem::path path);
  ~InstanceListener();
  InstanceListener(const InstanceListener&) = delete;
  InstanceListener& operator=(const InstanceListener&) = delete;

  // Starts taking launches on a thread of its own; each is handed to `handler` there.
  runtime::Status start(LaunchHandler handler);

  // Wakes the serving thread; shared with the read deadlines' timers, which may fire late.
  struct WakePipe;

 private:
  void serve(const LaunchHandler& handler);

  int socket_;
  std::shared_ptr<WakePipe> wake_;  // made by start()
  std::atomic<bool> stopping_{false};
  std::filesystem::path path_;
  std::optional<runtime::Thread> thread_;  // started by start()
};

struct InstanceClaim {
  // Set when this process is the running instance; empty when the arguments went to
  // the instance that was already running.
  std::unique_ptr<InstanceListener> listener;
};

runtime::Result<InstanceClaim, runtime::Error> claim_instance(const std::filesystem::path& socket_path,
                                                              const std::vector<std::string>& args,
                                                              const std::string& working_folder);

}  // namespace tirnel::shell
