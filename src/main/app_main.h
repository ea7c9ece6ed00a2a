#pragma once
// The program's entry: the tool server with "--mcp", otherwise the desktop application.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/app.h"

namespace tirnel::main {

// Makes the desktop host, or gives null when it cannot (no display).
using HostFactory = std::function<std::unique_ptr<shell::Host>()>;

// Runs the tool server or the application on the host that `make_host` gives, or on the
// headless host when it gives none. Before the application handle is released, at a quit
// or an update's restart, the setup step's tasks and threads are ended.
int app_main(int argc, char** argv, const HostFactory& make_host);


// True when an argument, the program path included, is exactly "--mcp".
bool wants_tool_server(const std::vector<std::string>& args);

// Body of the context thread.
shell::Context context_thread();

// Runs `body` on a thread of its own with an 8 MiB stack and answers its context; a throw
// there ends the process with exit code 101.
shell::Context build_context_on_thread(const std::function<shell::Context()>& body);

// The one-instance guard's callback: a later launch's arguments (program path first).
void on_second_instance(shell::App& app, const std::vector<std::string>& args, const std::string& working_folder);

}  // namespace tirnel::main
