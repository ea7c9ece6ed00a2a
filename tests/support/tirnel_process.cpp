#include "support/tirnel_process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace tirnel::testing {

pid_t launch_tirnel(const std::string& executable, const TirnelHome& where, std::vector<std::string> args) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    if (!text.starts_with("HOME=") && !text.starts_with("XDG_RUNTIME_DIR=") && !text.starts_with("XDG_DATA_HOME=") &&
        !text.starts_with("TIRNEL_API_BASE=")) {
      env.push_back(text);
    }
  }
  // The session's sound server listens in the runtime folder the child no longer shares.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (std::getenv("PULSE_SERVER") == nullptr && runtime != nullptr) {
    env.push_back("PULSE_SERVER=unix:" + std::string(runtime) + "/pulse/native");
  }
  env.push_back("HOME=" + where.home.string());
  env.push_back("XDG_RUNTIME_DIR=" + where.runtime.string());
  env.push_back("TIRNEL_API_BASE=" + where.api_base);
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

std::filesystem::path speech_file(const std::filesystem::path& folder, const std::string& phrase) {
  const auto raw = folder / "speech-raw.wav";
  const auto wav = folder / "speech.wav";
  if (std::filesystem::exists(wav)) return wav;
  const std::string make = "espeak-ng -w '" + raw.string() + "' '" + phrase + "' && sox '" + raw.string() +
                           "' -r 48000 -c 1 '" + wav.string() + "'";
  return std::system(make.c_str()) == 0 ? wav : std::filesystem::path();
}

bool speak_into_microphone(const std::filesystem::path& wav) {
  return std::system(("paplay -d micfeed '" + wav.string() + "'").c_str()) == 0;
}

}  // namespace tirnel::testing
