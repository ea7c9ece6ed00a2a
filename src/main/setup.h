#pragma once
// The setup step, run once by the shell when its event loop has started: loads what is
// stored, registers the shared state and starts every long-lived thread and task.

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/stop_signal.h"
#include "runtime/thread.h"
#include "shell/app.h"

namespace tirnel::main {

// The threads the setup step starts and the means to end them together with the tasks of
// the asynchronous runtime. They use the application handle, so they end before it goes.
class BackgroundWork {
 public:
  // Ends the runtime's tasks (waiting for those that are running), then asks the threads to
  // stop and waits for them. Afterwards nothing the setup step started touches the
  // application; the runtime takes no further work.
  void stop();

  runtime::StopSignal& stop_signal() { return stop_; }
  // `ask_to_stop` is for a thread that does not watch the stop signal.
  void keep(runtime::Thread thread, std::function<void()> ask_to_stop = {}) {
    threads_.push_back(std::move(thread));
    if (ask_to_stop) stoppers_.push_back(std::move(ask_to_stop));
  }

 private:
  runtime::StopSignal stop_;
  std::vector<std::function<void()>> stoppers_;
  std::vector<runtime::Thread> threads_;
};

// `args` are the process's arguments, program path first. `background` receives the threads
// it starts and must outlive them.
shell::Status setup_app(shell::App& app, const std::vector<std::string>& args, BackgroundWork& background);

// {"session": true} when a session token is stored, else {"session": false}.
nlohmann::json session_stored(shell::App& app);

}  // namespace tirnel::main
