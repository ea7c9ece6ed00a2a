// One hold-to-talk dictation the whole way, as the user has it (run inside
// scripts/desktop-session): the built tirnel signed in through the keyring and pointed at the
// local cloud peer, which answers the flush at once; the user's Ctrl+Win played on the
// server's keyboard device, a 3-second phrase played into the microphone feed, the keys let
// go. Each run times the release to the change of the test program's entry (the program
// stamps it on the monotonic clock), the press to the pill's "Listening…" and the release to
// its "Polishing…" (its page read through the accessibility tree, as fast as the tree
// answers), and reads the pipeline's own "timing:" line from the log.

#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <filesystem>
#include <future>
#include <fstream>
#include <iterator>
#include <regex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "peers/cloud_service.h"
#include "platform_linux/secret_service_credential_store.h"
#include "settings/credentials.h"
#include "support/entry_window.h"
#include "support/percentile.h"
#include "support/pill_text.h"
#include "support/temp_dir.h"
#include "support/tirnel_process.h"

// Last: the X11 headers define names (Status, None) that other headers use.
#include "support/user_keyboard.h"

namespace {

using namespace tirnel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::percentile;

std::string read_file(const fs::path& path) {
  std::ifstream file(path);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// Waits (real time) until `done` holds; false after `patience`.
template <class Done>
bool wait_until(Done done, std::chrono::seconds patience = std::chrono::seconds(30)) {
  const auto deadline = Clock::now() + patience;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void BM_HoldToTalkReleaseToText(benchmark::State& state) {
  testing::TempDir home, runtime;
  fs::permissions(runtime.path(), fs::perms::owner_all, fs::perm_options::replace);
  peers::CloudService peer;
  platform_linux::SecretServiceCredentialStore keyring;
  platform::ScopedCredentialStore use_keyring(keyring);
  if (!settings::store_credential("session", "bench-session")) {
    state.SkipWithError("the keyring took no session (run inside scripts/desktop-session)");
    return;
  }
  const testing::TirnelHome where{
      .home = home.path(), .runtime = runtime.path(), .api_base = peer.base_address(), .accessibility = true};
  const fs::path log = where.data_folder() / "tirnel.log";
  const fs::path speech = testing::speech_file(home.path(), "Please send the report to the team by Friday.");
  const pid_t tirnel = testing::launch_tirnel(TIRNEL_EXECUTABLE, where);
  const auto stop_tirnel = [&] {
    kill(tirnel, SIGTERM);
    waitpid(tirnel, nullptr, 0);
    (void)settings::store_credential("session", "");
  };
  if (speech.empty() || !wait_until([&] { return read_file(log).find("hook: keyboard installed") != std::string::npos; })) {
    stop_tirnel();
    state.SkipWithError("tirnel did not start, or no speech was made");
    return;
  }
  testing::EntryWindow entry;  // after tirnel's main window, so that the entry has the focus
  testing::Keyboard keyboard;
  if (!entry.ready() || !keyboard.ready() || !entry.stamp_changes()) {
    stop_tirnel();
    state.SkipWithError("no entry window or keyboard device");
    return;
  }

  std::vector<double> release_to_text, press_to_listening, release_to_polishing, pill_reads;
  // Real time from `since` until the pill shows one of `texts`; nothing after 30 s. Every
  // read of the pill is timed too: it bounds how late a change can be seen.
  const auto pill_shows = [&](Clock::time_point since, std::initializer_list<const char*> texts) -> std::optional<double> {
    const auto deadline = since + std::chrono::seconds(30);
    while (Clock::now() < deadline) {
      const Clock::time_point read = Clock::now();
      const std::string shown = testing::pill_text(tirnel);
      const Clock::time_point answered = Clock::now();
      pill_reads.push_back(std::chrono::duration<double, std::milli>(answered - read).count());
      // The change came before the answer: counted to the answer, the figure errs long.
      for (const char* text : texts) {
        if (shown.find(text) != std::string::npos) return std::chrono::duration<double, std::milli>(answered - since).count();
      }
    }
    return std::nullopt;
  };
  std::size_t run = 0;
  for (auto _ : state) {
    const std::string text = "Please send the report to the team by Friday, run " + std::to_string(++run) + ".";
    peer.listen().restart_script();
    peer.listen().answer(peers::Received::Flush,
                         {peers::text_frame(nlohmann::json{{"type", "summary"},
                                                           {"cost", 0},
                                                           {"turn", "t-" + std::to_string(run)},
                                                           {"text", "please send the report"},
                                                           {"formatted", text}}
                                                .dump())});
    entry.set_text("");
    entry.forget_seen();
    const std::size_t opened = count_of(read_file(log), "recording: mic open");
    const std::size_t inserted = count_of(read_file(log), "inserted ");
    const Clock::time_point pressed = Clock::now();
    keyboard.user({"+Control_L", "+Super_L"});
    auto speaking = std::async(std::launch::async, [&] {
      return wait_until([&] { return count_of(read_file(log), "recording: mic open") > opened; }) &&
             testing::speak_into_microphone(speech);
    });
    const std::optional<double> listening = pill_shows(pressed, {"Listening…"});
    if (!speaking.get()) {
      std::fprintf(stderr, "%s", read_file(log).c_str());
      state.SkipWithError("the microphone did not open");
      break;
    }
    const Clock::time_point released = Clock::now();
    keyboard.user({"-Super_L", "-Control_L"});
    // The peer answers the flush at once, so the pill may be done before a read sees
    // "Polishing…": its done state ("Shorter") ends the wait too.
    const std::optional<double> polishing = pill_shows(released, {"Polishing…", "Shorter"});
    if (!listening || !polishing) {
      state.SkipWithError("the pill never showed \"Listening…\" or \"Polishing…\"");
      break;
    }
    press_to_listening.push_back(*listening);
    release_to_polishing.push_back(*polishing);
    if (!entry.wait_until([&](const std::string& line) { return line.find(text) != std::string::npos; },
                          std::chrono::seconds(30))) {
      state.SkipWithError("the text never reached the entry");
      break;
    }
    std::optional<Clock::time_point> changed;
    for (std::size_t i = 1; i < entry.seen().size(); ++i) {
      const std::string& line = entry.seen()[i];
      if (line.find(text) != std::string::npos && entry.seen()[i - 1].starts_with("changed ")) {
        changed = Clock::time_point(std::chrono::microseconds(std::stoll(entry.seen()[i - 1].substr(8))));
      }
    }
    // The next chord is taken only once this dictation has finished (its record written and
    // the user's clipboard put back).
    if (!wait_until([&] { return count_of(read_file(log), "inserted ") > inserted; })) {
      state.SkipWithError("the dictation never finished");
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double ms = changed ? std::chrono::duration<double, std::milli>(*changed - released).count() : 0.0;
    release_to_text.push_back(ms);
    state.SetIterationTime(ms / 1000.0);
  }

  // The pipeline's own account of each run: words ready, formatting and paste after release.
  std::vector<double> words, formatted, pasted;
  const std::string text = read_file(log);
  const std::regex timing(R"(timing: words ready (\d+) ms, formatted (\d+) ms, pasted (\d+) ms after release)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), timing); it != std::sregex_iterator(); ++it) {
    words.push_back(std::stod((*it)[1]));
    formatted.push_back(std::stod((*it)[2]));
    pasted.push_back(std::stod((*it)[3]));
  }
  stop_tirnel();
  if (press_to_listening.size() < 2 || words.empty()) return;
  state.counters["release_to_text_p50_ms"] = percentile(release_to_text, 50);
  state.counters["release_to_text_p95_ms"] = percentile(release_to_text, 95);
  // The program's first dictation after its start, apart: it comes 0.2 s after the start,
  // while the windows are still loading; the others after it.
  state.counters["press_to_listening_first_ms"] = press_to_listening.front();
  const std::vector<double> later_presses(press_to_listening.begin() + 1, press_to_listening.end());
  state.counters["press_to_listening_p50_ms"] = percentile(later_presses, 50);
  state.counters["press_to_listening_p95_ms"] = percentile(later_presses, 95);
  state.counters["release_to_polishing_p50_ms"] = percentile(release_to_polishing, 50);
  state.counters["release_to_polishing_p95_ms"] = percentile(release_to_polishing, 95);
  state.counters["pill_read_p50_ms"] = percentile(pill_reads, 50);
  state.counters["pill_read_p95_ms"] = percentile(pill_reads, 95);
  state.counters["words_ready_p50_ms"] = percentile(words, 50);
  state.counters["words_ready_p95_ms"] = percentile(words, 95);
  state.counters["formatted_p50_ms"] = percentile(formatted, 50);
  state.counters["pasted_p50_ms"] = percentile(pasted, 50);
  state.counters["pasted_p95_ms"] = percentile(pasted, 95);
}
BENCHMARK(BM_HoldToTalkReleaseToText)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
