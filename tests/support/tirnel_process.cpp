#include "support/tirnel_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "support/command_output.h"

namespace tirnel::testing {
namespace {

bool dropped(const std::string& entry, const std::vector<std::string>& replaced) {
  for (const char* name : {"HOME=", "XDG_RUNTIME_DIR=", "XDG_DATA_HOME=", "XDG_CONFIG_HOME=", "NO_AT_BRIDGE=",
                           "TIRNEL_API_BASE="}) {
    if (entry.starts_with(name)) return true;
  }
  for (const std::string& own : replaced) {
    if (entry.starts_with(own.substr(0, own.find('=') + 1))) return true;
  }
  return false;
}

}  // namespace

pid_t launch_tirnel(const std::string& executable, const TirnelHome& where, std::vector<std::string> args) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!dropped(*entry, where.environment)) env.emplace_back(*entry);
  }
  // The session's sound server listens in the runtime folder the child no longer shares.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (std::getenv("PULSE_SERVER") == nullptr && runtime != nullptr) {
    env.push_back("PULSE_SERVER=unix:" + std::string(runtime) + "/pulse/native");
  }
  env.push_back("HOME=" + where.home.string());
  env.push_back("XDG_RUNTIME_DIR=" + where.runtime.string());
  if (!where.api_base.empty()) env.push_back("TIRNEL_API_BASE=" + where.api_base);
  if (!where.accessibility) env.push_back("NO_AT_BRIDGE=1");
  env.insert(env.end(), where.environment.begin(), where.environment.end());
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    std::vector<char*> envp;
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    args.insert(args.begin(), executable);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  return pid;
}

void stop_tirnel(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (waitpid(pid, nullptr, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string report_on(pid_t pid, const TirnelHome& where) {
  const std::string pid_text = std::to_string(pid);
  return "its processes:\n" +
         command_output("ps -o pid,stat,etime,time,args --pid " + pid_text + " --ppid " + pid_text) +
         "the end of its log:\n" +
         command_output("tail -n 40 '" + (where.data_folder() / "tirnel.log").string() + "'");
}

namespace {

// The X window ids of the client windows of `pid` (as the window manager lists them), each
// with the properties `names` as xprop prints them.
std::vector<std::pair<std::string, std::string>> client_windows_of(pid_t pid, const std::string& names) {
  std::vector<std::pair<std::string, std::string>> found;
  std::string list = command_output("xprop -root _NET_CLIENT_LIST");
  std::size_t at = list.find('#');
  if (at == std::string::npos) return found;
  std::string ids = list.substr(at + 1);
  for (char& c : ids) c = c == ',' ? ' ' : c;
  std::istringstream words(ids);
  for (std::string id; words >> id;) {
    std::string props = command_output("xprop -id " + id + " _NET_WM_PID " + names);
    if (props.find("_NET_WM_PID(CARDINAL) = " + std::to_string(pid) + "\n") == std::string::npos) continue;
    found.emplace_back(id, std::move(props));
  }
  return found;
}

}  // namespace

std::map<std::string, std::string> windows_of(pid_t pid) {
  std::map<std::string, std::string> found;
  for (const auto& [id, props] : client_windows_of(pid, "WM_WINDOW_ROLE")) {
    const std::string role_is = "WM_WINDOW_ROLE(STRING) = \"";
    std::size_t role = props.find(role_is);
    if (role == std::string::npos) continue;
    role += role_is.size();
    found[props.substr(role, props.find('"', role) - role)] = id;
  }
  return found;
}

bool shows_dialog(pid_t pid) {
  for (const auto& [id, props] : client_windows_of(pid, "_NET_WM_WINDOW_TYPE")) {
    if (props.find("_NET_WM_WINDOW_TYPE_DIALOG") != std::string::npos) return true;
  }
  return false;
}

std::filesystem::path speech_file(const std::filesystem::path& folder, const std::string& phrase) {
  const auto raw = folder / "speech-raw.wav";
  const auto wav = folder / "speech.wav";
  if (std::filesystem::exists(wav)) return wav;
  const std::string make = "espeak-ng -w '" + raw.string() + "' '" + phrase + "' && sox '" + raw.string() +
                           "' -r 48000 -c 1 '" + wav.string() + "'";
  return std::system(make.c_str()) == 0 ? wav : std::filesystem::path();
}

namespace {

bool play_into(const std::string& sink, const std::filesystem::path& wav) {
  return std::system(("paplay -d " + sink + " '" + wav.string() + "'").c_str()) == 0;
}

}  // namespace

bool speak_into_microphone(const std::filesystem::path& wav) { return play_into("micfeed", wav); }

bool play_on_speakers(const std::filesystem::path& wav) { return play_into("speakers", wav); }

}  // namespace tirnel::testing
