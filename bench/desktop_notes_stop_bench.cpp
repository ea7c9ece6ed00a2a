// From "Stop and write notes" to the written note shown in the Notes view, as the user has it
// (run inside scripts/desktop-session): the built tirnel signed in through the keyring and
// pointed at the local cloud peer, whose notes sessions and writer answer at once. Each
// meeting runs 30 s with a phrase said into the microphone feed at its start; the stop is the
// button's action through the accessibility tree, the note shown is its "Rewrite" button
// appearing there (the page read as fast as the tree answers, so a figure errs long by up to
// one read).

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <atspi/atspi.h>
#include <nlohmann/json.hpp>

#include "peers/notes_sessions.h"
#include "support/atspi_search.h"
#include "support/percentile.h"
#include "support/signed_in_tirnel.h"

namespace {

using namespace tirnel;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::percentile;
using testing::pump_until;

constexpr auto meeting_length = 30s;
constexpr auto patience = 30s;

bool act_on(pid_t pid, AtspiRole role, const std::string& start) {
  return testing::act_on(pid, testing::name_begins(role, start));
}

bool shows(pid_t pid, AtspiRole role, const std::string& start) {
  return testing::shows(pid, testing::name_begins(role, start));
}

void BM_NotesStopToNoteShown(benchmark::State& state) {
  testing::SignedInTirnel tirnel;
  peers::NotesSessions sessions(tirnel.peer());
  sessions.keep_samples(false);
  sessions.say(0, 0, nlohmann::json::parse(R"([{"start":0,"text":"Shall we ship on Friday?"}])"));
  tirnel.peer().answer("/v1/notes", {.body = R"({"notes":"# Shipping\n- Friday.","title":"Release"})"});
  fs::path speech;
  if (!tirnel.start() ||
      (speech = testing::speech_file(tirnel.home(), "Shall we ship the release on Friday?")).empty()) {
    state.SkipWithError("tirnel or the speech did not start");
    return;
  }
  const pid_t pid = tirnel.pid();
  if (!pump_until([&] { return testing::press_button(pid, "Notes"); }, patience)) {
    state.SkipWithError("no Notes view");
    return;
  }

  std::vector<double> stop_to_shown;
  bool consented = false;
  for (auto _ : state) {
    if (!pump_until([&] { return act_on(pid, ATSPI_ROLE_PUSH_BUTTON, "Meeting notes"); }, patience)) {
      state.SkipWithError("no Meeting notes button");
      return;
    }
    // The first meeting asks the user to tell the others first.
    if (!consented) {
      consented = pump_until([&] { return act_on(pid, ATSPI_ROLE_CHECK_BOX, "I'll let everyone know"); }, patience) &&
                  pump_until([&] { return act_on(pid, ATSPI_ROLE_PUSH_BUTTON, "Start"); }, patience);
    }
    if (!pump_until([&] { return shows(pid, ATSPI_ROLE_PUSH_BUTTON, "Stop and write notes"); }, patience)) {
      state.SkipWithError("the live panel did not open");
      return;
    }
    const Clock::time_point began = Clock::now();
    testing::speak_into_microphone(speech);
    std::this_thread::sleep_until(began + meeting_length);

    const Clock::time_point stopped = Clock::now();
    if (!act_on(pid, ATSPI_ROLE_PUSH_BUTTON, "Stop and write notes") ||
        !pump_until([&] { return shows(pid, ATSPI_ROLE_PUSH_BUTTON, "Rewrite"); }, patience)) {
      state.SkipWithError("the written note did not show");
      return;
    }
    const double taken = std::chrono::duration<double>(Clock::now() - stopped).count();
    state.SetIterationTime(taken);
    stop_to_shown.push_back(taken * 1'000.0);
    if (!pump_until([&] { return testing::press_button(pid, "← All notes"); }, patience)) {
      state.SkipWithError("no way back to the list");
      return;
    }
  }
  state.counters["stop_to_shown_p50_ms"] = percentile(stop_to_shown, 50);
  state.counters["stop_to_shown_p95_ms"] = percentile(stop_to_shown, 95);
  state.counters["stop_to_shown_max_ms"] = percentile(stop_to_shown, 100);
}
BENCHMARK(BM_NotesStopToNoteShown)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
