#pragma once
// What the tests of the meeting notes' commands stand on: the cloud client's ground (the local
// peer, a signed-in session, Europe/Berlin as the PC's zone), the program's command bridge
// with the shared client for that peer, and a notes folder of their own.

#include <string>

#include "cloud/cloud_fixture.h"
#include "notes/store.h"
#include "shell/paths.h"
#include "support/command_app.h"
#include "support/temp_dir.h"

namespace tirnel::notes {

class NotesAppTest : public cloud::CloudTest {
 protected:
  NotesAppTest() {
    sign_in("tok-notes");
    app.register_state(false, client);
  }

  std::filesystem::path folder() { return shell::app_data_folder(app.app()); }

  void save(const Note& note) { ASSERT_TRUE(save_note(folder(), note)); }

  std::vector<nlohmann::json> events(const std::string& name) {
    std::vector<nlohmann::json> found;
    for (const auto& [event, payload] : app.host().events_of("main")) {
      if (event == name) found.push_back(payload);
    }
    return found;
  }

  testing::TempDir home;
  cloud::ScopedEnv data_home{"XDG_DATA_HOME", home.path().string()};
  testing::CommandApp app{false};
};

// A transcript line.
inline Line line(std::string who, std::string text, std::uint64_t at, std::optional<std::uint32_t> speaker = std::nullopt) {
  return Line{std::move(who), std::move(text), at, speaker};
}

// The five lines of two speakers and an unknown one.
inline std::vector<Line> five_lines() {
  return {line("me", "A", 1'000), line("me", "B", 3'000), line("them", "C", 5'000, 2), line("them", "D", 9'000, 2),
          line("them", "E", 12'000)};
}

}  // namespace tirnel::notes
