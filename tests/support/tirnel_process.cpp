#include "support/tirnel_process.h"

#include <fcntl.h>
#include <unistd.h>

#include <sstream>

#include "support/command_output.h"

extern char** environ;

namespace tirnel::testing {

pid_t start_tirnel(const TirnelHome& where, std::vector<std::string> args) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    if (!text.starts_with("HOME=") && !text.starts_with("XDG_RUNTIME_DIR=") && !text.starts_with("XDG_DATA_HOME=") &&
        !text.starts_with("XDG_CONFIG_HOME=") && !text.starts_with("NO_AT_BRIDGE=")) {
      env.push_back(text);
    }
  }
  env.push_back("HOME=" + where.home.string());
  env.push_back("XDG_RUNTIME_DIR=" + where.runtime.string());
  if (!where.accessibility) env.push_back("NO_AT_BRIDGE=1");
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    std::vector<char*> envp;
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    args.insert(args.begin(), where.executable.string());
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  return pid;
}

std::map<std::string, std::string> windows_of(pid_t pid) {
  std::map<std::string, std::string> found;
  std::string list = command_output("xprop -root _NET_CLIENT_LIST");
  std::size_t at = list.find('#');
  if (at == std::string::npos) return found;
  std::string ids = list.substr(at + 1);
  for (char& c : ids) c = c == ',' ? ' ' : c;
  std::istringstream words(ids);
  for (std::string id; words >> id;) {
    std::string props = command_output("xprop -id " + id + " _NET_WM_PID WM_WINDOW_ROLE");
    if (props.find("_NET_WM_PID(CARDINAL) = " + std::to_string(pid) + "\n") == std::string::npos) continue;
    const std::string role_is = "WM_WINDOW_ROLE(STRING) = \"";
    std::size_t role = props.find(role_is);
    if (role == std::string::npos) continue;
    role += role_is.size();
    found[props.substr(role, props.find('"', role) - role)] = id;
  }
  return found;
}

}  // namespace tirnel::testing
