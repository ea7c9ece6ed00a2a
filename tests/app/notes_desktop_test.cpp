// The built tirnel taking meeting notes against the local cloud peer, used as a person would
// through the accessibility tree of its main window's page: a meeting started from the Notes
// view hears one phrase said into the microphone and another played on the speakers, each on
// its own channel at its own time; stopping writes the notes and opens the note with its
// transcript. Signed in through the keyring; one tirnel for the group.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <atspi/atspi.h>
#include <nlohmann/json.hpp>

#include "peers/cloud_service.h"
#include "peers/notes_sessions.h"
#include "platform_linux/secret_service_credential_store.h"
#include "settings/credentials.h"
#include "support/atspi_search.h"
#include "support/status_notifier_watcher.h"
#include "support/temp_dir.h"
#include "support/tirnel_process.h"
#include "support/user_keyboard.h"
#include "support/window_picture.h"

namespace tirnel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Child processes run in real time; these bounds only stop a broken run from hanging.
constexpr auto patience = 30s;
constexpr double rate = 16'000.0;  // of the uploaded audio

// The phrases differ in length by more than the context kept around speech, so a channel
// that heard both is told apart by its length alone.
constexpr const char* said_phrase = "Shall we ship the release on Friday?";
constexpr const char* played_phrase =
    "Friday works for everyone on our side, so let us ship it then and write the notes on Monday.";

double seconds_of(std::size_t samples) { return static_cast<double>(samples) / rate; }

double loudest_rms(const std::vector<std::int16_t>& samples) {
  double loudest = 0.0;
  for (std::size_t begin = 0; begin + 320 <= samples.size(); begin += 320) {
    double sum = 0.0;
    for (std::size_t i = begin; i < begin + 320; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    loudest = std::max(loudest, std::sqrt(sum / 320.0));
  }
  return loudest;
}

class MeetingNotes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(gdk_init_check(nullptr, nullptr)) << "no display";
    home_ = new TempDir;
    runtime_ = new TempDir;
    fs::permissions(runtime_->path(), fs::perms::owner_all, fs::perm_options::replace);
    const fs::path data = TirnelHome{home_->path()}.data_folder();
    fs::create_directories(data);
    std::ofstream(data / "settings.json") << R"({"onboarded": true})";
    peer_ = new peers::CloudService;
    sessions_ = new peers::NotesSessions(*peer_);
    credentials_ = new platform_linux::SecretServiceCredentialStore;
    use_credentials_ = new platform::ScopedCredentialStore(*credentials_);
    ASSERT_TRUE(settings::store_credential("session", "desktop-session")) << "the keyring took no session";
    pid_ = launch_tirnel(TIRNEL_EXECUTABLE, {.home = home_->path(), .runtime = runtime_->path(),
                                             .api_base = peer_->base_address(), .accessibility = true});
    ASSERT_TRUE(pump_until([] { return windows_of(pid_).count("main") == 1; }, patience)) << "no main window";
  }
  static void TearDownTestSuite() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      if (!pump_until([] { return waitpid(pid_, nullptr, WNOHANG) == pid_; }, 10s)) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
      }
    }
    (void)settings::store_credential("session", "");
    delete use_credentials_;
    delete credentials_;
    delete sessions_;
    delete peer_;
    delete runtime_;
    delete home_;
  }

  static AtspiAccessible* find_element(const AccessibleTest& matches) { return find_in_program(pid_, matches); }

  static bool shows(const AccessibleTest& matches) {
    AtspiAccessible* element = find_element(matches);
    if (element != nullptr) g_object_unref(element);
    return element != nullptr;
  }

  // Runs the first action of the first element that `matches`; false when there is none.
  static bool act_on(const AccessibleTest& matches) {
    AtspiAccessible* element = find_element(matches);
    if (element == nullptr) return false;
    const gboolean done = atspi_action_do_action(ATSPI_ACTION(element), 0, nullptr);
    g_object_unref(element);
    return done;
  }

  static AccessibleTest named(AtspiRole role, const std::string& start) {
    return [role, start](AtspiAccessible* element) {
      if (atspi_accessible_get_role(element, nullptr) != role) return false;
      gchar* own = atspi_accessible_get_name(element, nullptr);
      const bool found = own != nullptr && std::string(own).starts_with(start);
      g_free(own);
      return found;
    };
  }

  static AccessibleTest in_state(AccessibleTest matches, AtspiStateType state) {
    return [matches, state](AtspiAccessible* element) {
      if (!matches(element)) return false;
      AtspiStateSet* states = atspi_accessible_get_state_set(element);
      const bool in = atspi_state_set_contains(states, state);
      g_object_unref(states);
      return in;
    };
  }

  // Brings the first element that `matches` into view and clicks its middle, for the elements
  // whose action the page's bridge does not run (a summary that unfolds its details).
  static bool click_on(const AccessibleTest& matches) {
    AtspiAccessible* element = find_element(matches);
    if (element == nullptr) return false;
    AtspiComponent* component = atspi_accessible_get_component_iface(element);
    g_object_unref(element);
    if (component == nullptr) return false;
    (void)atspi_component_scroll_to(component, ATSPI_SCROLL_ANYWHERE, nullptr);
    AtspiRect* box = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr);
    g_object_unref(component);
    if (box == nullptr) return false;
    const bool inside = box->width > 0 && box->height > 0;
    if (inside) {
      Keyboard mouse;
      mouse.move_to(box->x + box->width / 2, box->y + box->height / 2);
      mouse.click(1);
    }
    g_free(box);
    return inside;
  }

  // Whether the page shows `text` in an element's name or text.
  static bool shows_text(const std::string& text) {
    return shows([&](AtspiAccessible* candidate) {
      gchar* own = atspi_accessible_get_name(candidate, nullptr);
      bool found = own != nullptr && std::string(own).find(text) != std::string::npos;
      g_free(own);
      if (found) return true;
      AtspiText* content = atspi_accessible_get_text_iface(candidate);
      if (content == nullptr) return false;
      gchar* shown = atspi_text_get_text(content, 0, -1, nullptr);
      g_object_unref(content);
      found = shown != nullptr && std::string(shown).find(text) != std::string::npos;
      g_free(shown);
      return found;
    });
  }

  // Speech of `phrase`, made once in a folder of its own.
  static fs::path phrase_file(const std::string& folder, const std::string& phrase) {
    fs::create_directories(home_->path() / folder);
    return speech_file(home_->path() / folder, phrase);
  }

  static fs::path screenshot(const std::string& name) {
    const fs::path png = home_->path() / name;
    EXPECT_GT(colours_on_screen(windows_of(pid_).at("main"), png, true).size(), 1u) << name << " shows nothing";
    keep_screenshot(png);
    return png;
  }

  // The one upload of chunk 0 on `channel`, or none.
  static std::optional<peers::NotesSessions::Upload> upload_on(unsigned channel) {
    std::optional<peers::NotesSessions::Upload> found;
    for (const peers::NotesSessions::Upload& upload : sessions_->uploads()) {
      if (upload.channel != channel) continue;
      if (found) return std::nullopt;
      found = upload;
    }
    return found;
  }

  static json stored_note() {
    const fs::path folder = TirnelHome{home_->path()}.data_folder() / "notes";
    if (!fs::is_directory(folder)) return nullptr;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      if (entry.path().extension() != ".json") continue;
      std::ifstream file(entry.path());
      json note = json::parse(file, nullptr, false);
      if (note.is_object() && note.value("title", "") == "Release on Friday") return note;
    }
    return nullptr;
  }

  static inline TempDir* home_ = nullptr;
  static inline TempDir* runtime_ = nullptr;
  static inline peers::CloudService* peer_ = nullptr;
  static inline peers::NotesSessions* sessions_ = nullptr;
  static inline platform_linux::SecretServiceCredentialStore* credentials_ = nullptr;
  static inline platform::ScopedCredentialStore* use_credentials_ = nullptr;
  static inline pid_t pid_ = -1;
};

TEST_F(MeetingNotes, HearsEachSideOnItsChannelAndOpensTheWrittenNote) {
  const fs::path said = phrase_file("said", said_phrase);
  const fs::path played = phrase_file("played", played_phrase);
  ASSERT_FALSE(said.empty());
  ASSERT_FALSE(played.empty());
  sessions_->say(0, 0, json::parse(R"([{"start":0,"text":"Shall we ship on Friday?"}])"));
  sessions_->say(0, 1, json::parse(R"([{"start":0,"text":"Friday works, ship it."}])"));
  peer_->answer("/v1/notes", {.body = R"({"notes":"# Shipping\n- Ship on Friday.","title":"Release on Friday"})"});

  ASSERT_TRUE(pump_until([] { return press_button(pid_, "Notes"); }, patience)) << "no Notes entry in the main window";
  ASSERT_TRUE(pump_until([] { return act_on(named(ATSPI_ROLE_PUSH_BUTTON, "Meeting notes")); }, patience))
      << "no Meeting notes button";
  // The first meeting asks the user to tell the others first.
  ASSERT_TRUE(pump_until([] { return act_on(named(ATSPI_ROLE_CHECK_BOX, "I'll let everyone know")); }, patience))
      << "no consent asked";
  ASSERT_TRUE(pump_until(
      [] { return act_on(in_state(named(ATSPI_ROLE_PUSH_BUTTON, "Start"), ATSPI_STATE_ENABLED)); }, patience))
      << "the consent's Start never became pressable";
  ASSERT_TRUE(pump_until([] { return shows(named(ATSPI_ROLE_PUSH_BUTTON, "Stop and write notes")); },
                         patience))
      << "the live panel did not open";
  ASSERT_TRUE(pump_until([] { return sessions_->started().size() == 1; }, patience)) << "no notes session opened";
  EXPECT_EQ(sessions_->started()[0].value("kind", ""), "meeting");

  const Clock::time_point said_at = Clock::now();
  ASSERT_TRUE(speak_into_microphone(said));
  const double said_for = std::chrono::duration<double>(Clock::now() - said_at).count();
  const Clock::time_point played_at = Clock::now();
  ASSERT_TRUE(play_on_speakers(played));
  const double played_for = std::chrono::duration<double>(Clock::now() - played_at).count();
  ASSERT_GT(played_for, said_for + 1.5) << "the phrases are too alike in length to tell the channels apart";
  // The first chunk goes up once the microphone has gathered a minute; its lines come back
  // while the meeting still runs and show in the live panel.
  EXPECT_TRUE(pump_until([] { return shows_text("Shall we ship on Friday?") && shows_text("Friday works, ship it."); },
                         std::chrono::seconds(90)))
      << "the lines did not show while the meeting ran";
  screenshot("notes-desktop-live.png");

  ASSERT_TRUE(act_on(named(ATSPI_ROLE_PUSH_BUTTON, "Stop and write notes")));
  ASSERT_TRUE(pump_until([] { return shows(named(ATSPI_ROLE_PUSH_BUTTON, "Rewrite")); }, patience))
      << "the written note did not open";

  // Each channel's upload holds one side's speech with a little context around it: as long as
  // its own phrase, and too short to hold the other's as well.
  const auto mine = upload_on(0);
  const auto theirs = upload_on(1);
  ASSERT_TRUE(mine.has_value()) << "not one upload of the microphone";
  ASSERT_TRUE(theirs.has_value()) << "not one upload of the speakers";
  EXPECT_GT(loudest_rms(mine->samples), 300.0);
  EXPECT_GT(loudest_rms(theirs->samples), 300.0);
  EXPECT_GT(seconds_of(mine->samples.size()), said_for - 0.5);
  EXPECT_LT(seconds_of(mine->samples.size()), said_for + 1.2);
  EXPECT_GT(seconds_of(theirs->samples.size()), played_for - 0.5);
  EXPECT_LT(seconds_of(theirs->samples.size()), played_for + 1.2);

  // Each line sits where its channel's speech began in the recording, so the lines lie as
  // far apart as the two phrases began.
  const json note = stored_note();
  ASSERT_TRUE(note.is_object()) << "no note stored";
  ASSERT_EQ(note["lines"].size(), 2u) << note.dump();
  EXPECT_EQ(note["lines"][0]["who"], "me");
  EXPECT_EQ(note["lines"][0]["text"], "Shall we ship on Friday?");
  EXPECT_EQ(note["lines"][1]["who"], "them");
  EXPECT_EQ(note["lines"][1]["text"], "Friday works, ship it.");
  const double apart = (note["lines"][1]["at"].get<double>() - note["lines"][0]["at"].get<double>()) / 1000.0;
  EXPECT_NEAR(apart, std::chrono::duration<double>(played_at - said_at).count(), 0.6);
  EXPECT_EQ(note["notes"], "# Shipping\n- Ship on Friday.");
  EXPECT_EQ(sessions_->finished().size(), 1u);

  EXPECT_TRUE(pump_until([] { return shows_text("Ship on Friday."); }, patience)) << "the written notes are not shown";
  ASSERT_TRUE(pump_until([] { return click_on(named(ATSPI_ROLE_UNKNOWN, "Transcript")); }, patience))
      << "no Transcript to unfold";
  EXPECT_TRUE(pump_until([] { return shows_text("Shall we ship on Friday?") && shows_text("Friday works, ship it."); },
                         patience))
      << "the transcript is not shown";
  screenshot("notes-desktop-note.png");

  ASSERT_TRUE(press_button(pid_, "← All notes"));
  EXPECT_TRUE(pump_until([] { return shows_text("Release on Friday"); }, patience)) << "the note is not listed";
  screenshot("notes-desktop-list.png");
}

// The same views in German, chosen in Settings; the consent was given in the first meeting.
TEST_F(MeetingNotes, ShowsTheLivePanelAndTheNoteInGerman) {
  const fs::path said = phrase_file("said", said_phrase);
  ASSERT_FALSE(said.empty());
  ASSERT_TRUE(press_button(pid_, "Settings"));
  ASSERT_TRUE(pump_until([] { return act_on(named(ATSPI_ROLE_MENU_ITEM, "Deutsch")); }, patience))
      << "no German among the app languages";
  ASSERT_TRUE(pump_until([] { return press_button(pid_, "Notizen"); }, patience)) << "the page did not turn German";
  EXPECT_TRUE(pump_until([] { return shows_text("Release on Friday"); }, patience)) << "the note is not listed";
  EXPECT_TRUE(shows_text("Laut nachdenken"));
  EXPECT_FALSE(shows_text("Just your mic")) << "the start card of thinking out loud is left in English";
  screenshot("notes-desktop-list-de.png");

  ASSERT_TRUE(pump_until([] { return act_on(named(ATSPI_ROLE_PUSH_BUTTON, "Meeting-Notizen")); }, patience));
  ASSERT_TRUE(pump_until([] { return shows(named(ATSPI_ROLE_PUSH_BUTTON, "Beenden und Notizen schreiben")); }, patience))
      << "the live panel did not open";
  ASSERT_TRUE(speak_into_microphone(said));
  screenshot("notes-desktop-live-de.png");

  ASSERT_TRUE(act_on(named(ATSPI_ROLE_PUSH_BUTTON, "Beenden und Notizen schreiben")));
  ASSERT_TRUE(pump_until([] { return click_on(named(ATSPI_ROLE_UNKNOWN, "Transkript")); }, patience))
      << "the written note did not open";
  EXPECT_TRUE(pump_until([] { return shows_text("Shall we ship on Friday?"); }, patience)) << "the transcript is not shown";
  screenshot("notes-desktop-note-de.png");
}

}  // namespace
}  // namespace tirnel::testing
