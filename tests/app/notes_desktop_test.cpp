// The built tirnel taking meeting notes against the local cloud peer, used as a person would
// through the accessibility tree of its windows' pages: a meeting detected in a call app is
// offered on the pill and taken, hears one phrase said into the microphone and another
// played on the speakers, each on its own channel at its own time; stopping writes the notes
// and opens the note, which is saved as Markdown into the Documents folder and shared by an
// encrypted link. A note deleted while its Rewrite waits stays deleted; a question and Keep
// made while it waits stay. A meeting rides out a connection the peer drops until the meeting
// says it is reconnecting. Signed in through the keyring; one tirnel for the group, on the
// build that takes shortened meeting timers: chunks of 10 s and retries a tenth as far apart,
// which none of these cases is about (the pump's tests check the program's own at their edges).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <atspi/atspi.h>
#include <nlohmann/json.hpp>

#include "notes/store.h"
#include "peers/held_answer.h"
#include "peers/meetings_service.h"
#include "peers/notes_sessions.h"
#include "runtime/clock.h"
#include "support/atspi_search.h"
#include "support/call_app.h"
#include "support/meeting_timers.h"
#include "support/opened_share.h"
#include "support/pill_text.h"
#include "support/signed_in_tirnel.h"
#include "support/user_keyboard.h"
#include "support/window_picture.h"

namespace tirnel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Call = peers::NotesSessions::Call;

// Child processes run in real time; these bounds only stop a broken run from hanging.
constexpr auto notes_patience = 30s;
constexpr MeetingTimers timers{.chunk = 10s, .retry_unit = 100ms};
// The first chunk goes up once the microphone has gathered a chunk's length.
constexpr auto first_chunk = timers.chunk + 30s;
constexpr double rate = 16'000.0;  // of the uploaded audio

// The phrases differ in length by more than the context kept around speech, so a channel
// that heard both is told apart by its length alone; one after the other, they fit in the
// first chunk with seconds to spare.
constexpr const char* said_phrase = "Shall we ship on Friday?";
constexpr const char* played_phrase = "Friday works for everyone on our side, so let us ship it then.";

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

nlohmann::json said(const std::string& text) { return nlohmann::json::array({{{"start", 0}, {"text", text}}}); }

// The notes writer's answer for the next meeting.
peers::ServiceAnswer written(const std::string& title, const std::string& notes) {
  return {.body = nlohmann::json{{"notes", notes}, {"title", title}}.dump()};
}

class MeetingNotes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(gdk_init_check(nullptr, nullptr)) << "no display";
    tirnel_ = new SignedInTirnel;
    sessions_ = new peers::NotesSessions(tirnel_->peer());
    meetings_ = new peers::MeetingsService(tirnel_->peer());
    // The user's Documents folder, as the session's XDG folders name it.
    fs::create_directories(tirnel_->home() / ".config");
    fs::create_directories(documents());
    write_file(tirnel_->home() / ".config" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
    ASSERT_TRUE(tirnel_->start_with(timers, {"TIRNEL_SHARE_BASE=https://share.test/"})) << "no main window";
    pid_ = tirnel_->pid();
  }
  static void TearDownTestSuite() {
    delete tirnel_;
    delete meetings_;
    delete sessions_;
  }

  static fs::path documents() { return tirnel_->home() / "Papers"; }

  static AtspiAccessible* find_element(const AccessibleTest& matches) { return find_in_program(pid_, matches); }

  static bool shows(const AccessibleTest& matches) { return tirnel::testing::shows(pid_, matches); }

  static bool act_on(const AccessibleTest& matches) { return tirnel::testing::act_on(pid_, matches); }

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

  // The text of the first element whose text holds `part`; empty when none shows it.
  static std::string text_with(const std::string& part) {
    std::string text;
    AtspiAccessible* found = find_element([&](AtspiAccessible* candidate) {
      AtspiText* content = atspi_accessible_get_text_iface(candidate);
      if (content == nullptr) return false;
      gchar* shown = atspi_text_get_text(content, 0, -1, nullptr);
      g_object_unref(content);
      if (shown != nullptr && std::string(shown).find(part) != std::string::npos) text = shown;
      g_free(shown);
      return !text.empty();
    });
    if (found != nullptr) g_object_unref(found);
    return text;
  }

  // Whether the page shows `text` in an element's name or text.
  static bool shows_text(const std::string& text) {
    return shows([&](AtspiAccessible* candidate) {
      gchar* own = atspi_accessible_get_name(candidate, nullptr);
      const bool found = own != nullptr && std::string(own).find(text) != std::string::npos;
      g_free(own);
      return found;
    }) || !text_with(text).empty();
  }

  // Speech of `phrase`, made once in a folder of its own.
  static fs::path phrase_file(const std::string& folder, const std::string& phrase) {
    fs::create_directories(tirnel_->home() / folder);
    return speech_file(tirnel_->home() / folder, phrase);
  }

  // The said and the played phrase as speech.
  static std::pair<fs::path, fs::path> both_phrases() {
    return {phrase_file("said", said_phrase), phrase_file("played", played_phrase)};
  }

  static fs::path screenshot(const std::string& name) {
    const fs::path png = tirnel_->home() / name;
    // WebKit draws in software: what a page just showed may reach the screen a little later.
    EXPECT_TRUE(pump_until([&] { return colours_on_screen(windows_of(pid_).at("main"), png, true).size() > 1; },
                           notes_patience))
        << name << " shows nothing";
    keep_screenshot(png);
    return png;
  }

  // Picks `file` in the file chooser titled `title` as a user does: once the chooser has the
  // keyboard, Ctrl+L opens its location entry, which takes the path, and Open accepts it.
  static void pick_in_file_chooser(const std::string& title, const fs::path& file) {
    const AccessibleTest chooser = [title](AtspiAccessible* element) {
      const AtspiRole role = atspi_accessible_get_role(element, nullptr);
      return (role == ATSPI_ROLE_FILE_CHOOSER || role == ATSPI_ROLE_DIALOG) && name_begins(role, title)(element);
    };
    ASSERT_TRUE(pump_until([&] { return shows(in_state(chooser, ATSPI_STATE_ACTIVE)); }, notes_patience))
        << "no file chooser came to the front";
    Keyboard keyboard;
    ASSERT_TRUE(keyboard.ready());
    keyboard.user({"+Control_L", "+l", "-l", "-Control_L"});
    const AccessibleTest typing = [](AtspiAccessible* element) {
      if (atspi_accessible_get_role(element, nullptr) != ATSPI_ROLE_TEXT) return false;
      AtspiStateSet* states = atspi_accessible_get_state_set(element);
      const bool focused =
          atspi_state_set_contains(states, ATSPI_STATE_EDITABLE) && atspi_state_set_contains(states, ATSPI_STATE_FOCUSED);
      g_object_unref(states);
      return focused;
    };
    AtspiAccessible* location = nullptr;
    ASSERT_TRUE(pump_until([&] { return (location = find_element(typing)) != nullptr; }, notes_patience))
        << "the file chooser's location entry did not open";
    AtspiEditableText* entry = atspi_accessible_get_editable_text_iface(location);
    g_object_unref(location);
    ASSERT_NE(entry, nullptr);
    const gboolean typed = atspi_editable_text_set_text_contents(entry, file.c_str(), nullptr);
    g_object_unref(entry);
    ASSERT_TRUE(typed);
    ASSERT_TRUE(pump_until([] { return act_on(name_begins(ATSPI_ROLE_PUSH_BUTTON, "Open")); }, notes_patience))
        << "the file chooser has no Open button";
    ASSERT_TRUE(pump_until([&] { return !shows(chooser); }, notes_patience)) << "the file chooser did not take " << file;
  }

  // Opens the note titled `title` from the Notes view and presses Rewrite, whose answer the
  // test holds: returns once the writer was asked.
  static void rewrite_held(const std::string& title) {
    const auto writer_requests = [] {
      const auto requests = tirnel_->peer().requests();
      return std::count_if(requests.begin(), requests.end(),
                           [](const peers::CloudRequest& request) { return request.path() == "/v1/notes"; });
    };
    const auto asked_writer = [writer_requests, before = writer_requests()] { return writer_requests() > before; };
    ASSERT_TRUE(pump_until([] { return press_button(pid_, "Notes"); }, notes_patience));
    ASSERT_TRUE(pump_until([&] { return act_on(name_begins(ATSPI_ROLE_PUSH_BUTTON, title)); }, notes_patience))
        << "the note is not listed";
    ASSERT_TRUE(pump_until([] { return press_button(pid_, "Rewrite"); }, notes_patience)) << "the note did not open";
    ASSERT_TRUE(pump_until(asked_writer, notes_patience)) << "the Rewrite did not reach the writer";
  }

  // How many lines of the program's log hold `part`.
  static std::size_t logged(const std::string& part) {
    const std::string log = read_file(tirnel_->data_folder() / "tirnel.log");
    std::size_t count = 0;
    for (std::size_t at = log.find(part); at != std::string::npos; at = log.find(part, at + part.size())) ++count;
    return count;
  }

  // The id of the session opened last.
  static std::string last_session() { return "session-" + std::to_string(sessions_->started().size()); }

  // The uploads of `session` on `channel`, in the order they came.
  static std::vector<peers::NotesSessions::Upload> uploads_of(const std::string& session, unsigned channel) {
    std::vector<peers::NotesSessions::Upload> found;
    for (const peers::NotesSessions::Upload& upload : sessions_->uploads()) {
      if (upload.session == session && upload.channel == channel) found.push_back(upload);
    }
    return found;
  }

  static std::set<std::uint32_t> chunks_of(const std::string& session, unsigned channel) {
    std::set<std::uint32_t> chunks;
    for (const auto& upload : uploads_of(session, channel)) chunks.insert(upload.chunk);
    return chunks;
  }

  struct StoredNote {
    std::string id;  // the file's name
    nlohmann::json record;
  };

  static std::optional<StoredNote> stored_note(const std::string& title) {
    const fs::path folder = tirnel_->data_folder() / "notes";
    if (!fs::is_directory(folder)) return std::nullopt;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      if (entry.path().extension() != ".json") continue;
      std::ifstream file(entry.path());
      nlohmann::json note = nlohmann::json::parse(file, nullptr, false);
      if (note.is_object() && note.value("title", "") == title) return StoredNote{entry.path().stem(), note};
    }
    return std::nullopt;
  }

  // The note of the first case's meeting, stored as that case leaves it where it did not run
  // (a case run alone, or after that one failed).
  static std::optional<StoredNote> release_note() {
    if (auto stored = stored_note("Release on Friday")) return stored;
    const notes::Note note{.id = runtime::now_millis(),
                           .kind = "meeting",
                           .title = "Release on Friday",
                           .seconds = 8,
                           .lines = {{.who = "me", .text = "Shall we ship on Friday?", .at = 300},
                                     {.who = "them", .text = "Friday works, ship it.", .at = 3100}},
                           .notes = "# Shipping\n- Ship on Friday."};
    if (!notes::save_note(tirnel_->data_folder(), note)) return std::nullopt;
    return stored_note("Release on Friday");
  }

  static std::vector<std::pair<std::string, std::string>> lines_of(const nlohmann::json& note) {
    std::vector<std::pair<std::string, std::string>> lines;
    for (const nlohmann::json& line : note["lines"]) lines.emplace_back(line.value("who", ""), line.value("text", ""));
    return lines;
  }

  // Whether the live panel, named by its stop button, opens after a start. The first meeting
  // asks the user to tell the others first, which the first case checks; a case run without it
  // agrees here, with the labels of the language on show.
  static bool live_panel_opens(const std::string& stop, const std::string& agree, const std::string& start) {
    bool asked = false;
    if (!pump_until(
            [&] {
              asked = shows(name_begins(ATSPI_ROLE_CHECK_BOX, agree));
              return asked || shows(name_begins(ATSPI_ROLE_PUSH_BUTTON, stop));
            },
            notes_patience)) {
      return false;
    }
    if (asked && !(pump_until([&] { return act_on(name_begins(ATSPI_ROLE_CHECK_BOX, agree)); }, notes_patience) &&
                   pump_until([&] { return act_on(name_begins(ATSPI_ROLE_PUSH_BUTTON, start)); }, notes_patience))) {
      return false;
    }
    return pump_until([&] { return shows(name_begins(ATSPI_ROLE_PUSH_BUTTON, stop)); }, notes_patience);
  }

  // Starts a meeting from the Notes view.
  static void start_meeting_from_the_notes_view() {
    ASSERT_TRUE(pump_until([] { return press_button(pid_, "Notes"); }, notes_patience))
        << "no Notes entry; " << tirnel_->report();
    ASSERT_TRUE(pump_until([] { return act_on(name_begins(ATSPI_ROLE_PUSH_BUTTON, "Meeting notes")); }, notes_patience))
        << "no Meeting notes button";
    ASSERT_TRUE(live_panel_opens("Stop and write notes", "I'll let everyone know", "Start")) << "the live panel did not open";
  }

  static inline SignedInTirnel* tirnel_ = nullptr;
  static inline peers::NotesSessions* sessions_ = nullptr;
  static inline peers::MeetingsService* meetings_ = nullptr;
  static inline pid_t pid_ = -1;
};

TEST_F(MeetingNotes, ATakenMeetingOfferHearsEachSideOnItsChannelAndSavesTheWrittenNote) {
  const auto [said_file, played_file] = both_phrases();
  ASSERT_FALSE(said_file.empty() || played_file.empty()) << "no speech made";
  sessions_->say(0, 0, said("Shall we ship on Friday?"));
  sessions_->say(0, 1, said("Friday works, ship it."));
  tirnel_->peer().answer("/v1/notes", written("Release on Friday", "# Shipping\n- Ship on Friday."));

  // A call app takes the microphone: the pill offers notes for the meeting.
  TempDir programs;
  auto zoom = call_app(programs.path(), "zoom");
  ASSERT_TRUE(zoom->ready());
  ASSERT_TRUE(zoom->command("record", "recording"));
  ASSERT_TRUE(pump_until([] { return pill_text(pid_).find("On Zoom") != std::string::npos; }, notes_patience))
      << pill_text(pid_);
  ASSERT_TRUE(pump_until([] { return press_button(pid_, "Take notes"); }, notes_patience));
  // The first meeting asks the user to tell the others first.
  ASSERT_TRUE(pump_until([] { return act_on(name_begins(ATSPI_ROLE_CHECK_BOX, "I'll let everyone know")); }, notes_patience))
      << "taking the offer asked no consent";
  ASSERT_TRUE(pump_until(
      [] { return act_on(name_begins(ATSPI_ROLE_PUSH_BUTTON, "Start")); }, notes_patience))
      << "the consent's Start never became pressable";
  ASSERT_TRUE(pump_until([] { return shows(name_begins(ATSPI_ROLE_PUSH_BUTTON, "Stop and write notes")); },
                         notes_patience))
      << "the live panel did not open";
  ASSERT_TRUE(pump_until([] { return sessions_->started().size() == 1; }, notes_patience)) << "no notes session opened";
  EXPECT_EQ(sessions_->started()[0].value("kind", ""), "meeting");
  const std::string session = last_session();

  const Clock::time_point said_at = Clock::now();
  ASSERT_TRUE(speak_into_microphone(said_file));
  const double said_for = std::chrono::duration<double>(Clock::now() - said_at).count();
  const Clock::time_point played_at = Clock::now();
  ASSERT_TRUE(play_on_speakers(played_file));
  const double played_for = std::chrono::duration<double>(Clock::now() - played_at).count();
  ASSERT_GT(played_for, said_for + 1.5) << "the phrases are too alike in length to tell the channels apart";
  // The first chunk's lines come back while the meeting still runs and show in the live panel.
  EXPECT_TRUE(pump_until([] { return shows_text("Shall we ship on Friday?") && shows_text("Friday works, ship it."); },
                         first_chunk))
      << "the lines did not show while the meeting ran";
  screenshot("notes-desktop-live.png");

  ASSERT_TRUE(pump_until([] { return act_on(name_begins(ATSPI_ROLE_PUSH_BUTTON, "Stop and write notes")); }, notes_patience))
      << tirnel_->report();
  ASSERT_TRUE(pump_until([] { return shows(name_begins(ATSPI_ROLE_PUSH_BUTTON, "Rewrite")); }, notes_patience))
      << "the written note did not open";

  // Each channel's upload holds one side's speech with a little context around it: as long as
  // its own phrase, and too short to hold the other's as well.
  const auto mine = uploads_of(session, 0);
  const auto theirs = uploads_of(session, 1);
  ASSERT_EQ(mine.size(), 1u) << "not one upload of the microphone";
  ASSERT_EQ(theirs.size(), 1u) << "not one upload of the speakers";
  EXPECT_GT(loudest_rms(mine[0].samples), 300.0);
  EXPECT_GT(loudest_rms(theirs[0].samples), 300.0);
  EXPECT_GT(seconds_of(mine[0].samples.size()), said_for - 0.5);
  EXPECT_LT(seconds_of(mine[0].samples.size()), said_for + 1.2);
  EXPECT_GT(seconds_of(theirs[0].samples.size()), played_for - 0.5);
  EXPECT_LT(seconds_of(theirs[0].samples.size()), played_for + 1.2);

  // Each line sits where its channel's speech began in the recording, so the lines lie as
  // far apart as the two phrases began.
  const auto note = stored_note("Release on Friday");
  ASSERT_TRUE(note.has_value()) << "no note stored";
  const nlohmann::json& record = note->record;
  const std::vector<std::pair<std::string, std::string>> lines = {{"me", "Shall we ship on Friday?"},
                                                                  {"them", "Friday works, ship it."}};
  ASSERT_EQ(lines_of(record), lines) << record.dump();
  const double apart = (record["lines"][1]["at"].get<double>() - record["lines"][0]["at"].get<double>()) / 1000.0;
  EXPECT_NEAR(apart, std::chrono::duration<double>(played_at - said_at).count(), 0.6);
  EXPECT_EQ(record["notes"], "# Shipping\n- Ship on Friday.");
  EXPECT_EQ(sessions_->finished().size(), 1u);

  EXPECT_TRUE(pump_until([] { return shows_text("Ship on Friday."); }, notes_patience)) << "the written notes are not shown";
  ASSERT_TRUE(pump_until([] { return click_on(name_begins(ATSPI_ROLE_UNKNOWN, "Transcript")); }, notes_patience))
      << "no Transcript to unfold";
  EXPECT_TRUE(pump_until([] { return shows_text("Shall we ship on Friday?") && shows_text("Friday works, ship it."); },
                         notes_patience))
      << "the transcript is not shown";
  screenshot("notes-desktop-note.png");

  // Saved as a file: Markdown in "Tirnel Notes" of the Documents folder, with both sides.
  ASSERT_TRUE(pump_until([] { return press_button(pid_, "Save as file"); }, notes_patience));
  const fs::path exported = documents() / "Tirnel Notes";
  std::string markdown;
  EXPECT_TRUE(pump_until(
      [&] {
        std::error_code missing;
        for (const fs::directory_entry& entry : fs::directory_iterator(exported, missing)) {
          if (entry.path().extension() == ".md") markdown = read_file(entry.path());
        }
        return !markdown.empty();
      },
      notes_patience))
      << "nothing saved in " << exported;
  EXPECT_NE(markdown.find("# Shipping\n"), std::string::npos) << markdown;
  EXPECT_NE(markdown.find("Me: Shall we ship on Friday?"), std::string::npos) << markdown;
  EXPECT_NE(markdown.find("Them: Friday works, ship it."), std::string::npos) << markdown;
  EXPECT_TRUE(pump_until([] { return shows_text("Saved to Documents"); }, notes_patience)) << "the save was not confirmed";

  ASSERT_TRUE(pump_until([] { return press_button(pid_, "← All notes"); }, notes_patience));
  EXPECT_TRUE(pump_until([] { return shows_text("Release on Friday"); }, notes_patience)) << "the note is not listed";
  screenshot("notes-desktop-list.png");
}

// The link made from the open note opens, with the key it carries, to the note; the copy of
// the note that goes to the account keeps the link without its key.
TEST_F(MeetingNotes, TheOpenNotesShareLinkCarriesTheOnlyKeyToIt) {
  const auto note = release_note();
  ASSERT_TRUE(note.has_value());
  ASSERT_TRUE(pump_until([] { return press_button(pid_, "Notes"); }, notes_patience));
  ASSERT_TRUE(pump_until([] { return act_on(name_begins(ATSPI_ROLE_PUSH_BUTTON, "Release on Friday")); }, notes_patience))
      << "the note of the first meeting is not listed";
  ASSERT_TRUE(pump_until([] { return press_button(pid_, "Share link"); }, notes_patience)) << "the note did not open";
  ASSERT_TRUE(pump_until([] { return act_on(name_begins(ATSPI_ROLE_CHECK_BOX, "Include the transcript")); }, notes_patience));
  ASSERT_TRUE(pump_until([] { return press_button(pid_, "Create link"); }, notes_patience));
  std::string link;
  ASSERT_TRUE(pump_until([&] { return !(link = text_with("https://share.test/s/#")).empty(); }, notes_patience))
      << "the sheet shows no link";
  screenshot("notes-desktop-share.png");

  const std::size_t hash = link.find('#');
  const std::size_t dot = link.rfind('.');
  ASSERT_GT(dot, hash) << link;
  const std::string share_id = link.substr(hash + 1, dot - hash - 1);
  const std::string key = link.substr(dot + 1);
  const auto shares = meetings_->shares();
  ASSERT_EQ(shares.count(share_id), 1u) << link;
  const nlohmann::json document = nlohmann::json::parse(opened_share(shares.at(share_id), key), nullptr, false);
  ASSERT_TRUE(document.is_object()) << "the link's key does not open the blob";
  EXPECT_EQ(document["title"], "Release on Friday");
  EXPECT_EQ(document["notes"], "# Shipping\n- Ship on Friday.");
  EXPECT_NE(document["transcript"].dump().find("Friday works, ship it."), std::string::npos) << document.dump();

  // The account's copy of the note, sent once the share is stored, holds the link cut before
  // its key and the key nowhere.
  nlohmann::json sent;
  EXPECT_TRUE(pump_until(
      [&] {
        for (const auto& [id, body] : meetings_->uploads()) {
          if (id == note->id && body["meeting"].contains("share")) sent = body;
        }
        return sent.is_object();
      },
      notes_patience))
      << "the shared note was not sent to the account";
  EXPECT_EQ(sent["meeting"]["share"]["link"], "https://share.test/s/#" + share_id) << sent.dump();
  EXPECT_EQ(sent.dump().find(key), std::string::npos) << "the account's copy holds the key";

  ASSERT_TRUE(pump_until([] { return press_button(pid_, "Close"); }, notes_patience));
  ASSERT_TRUE(pump_until([] { return press_button(pid_, "← All notes"); }, notes_patience));
}

// A note deleted while its Rewrite waits for the service stays deleted: the Rewrite's answer
// says so instead of opening it again, the list does not show it, and nothing of it goes up.
TEST_F(MeetingNotes, ANoteDeletedWhileItsRewriteWaitsStaysDeleted) {
  const notes::Note note{.id = runtime::now_millis(),
                         .kind = "meeting",
                         .title = "Draft to drop",
                         .seconds = 8,
                         .lines = {{.who = "me", .text = "Let us drop this.", .at = 300}},
                         .notes = "# Draft",
                         .permit = "permit-drop"};
  ASSERT_TRUE(notes::save_note(tirnel_->data_folder(), note));
  peers::HeldAnswer writer;
  tirnel_->peer().answer_next("/v1/notes", {writer.answer(written("Rewritten draft", "# Rewritten"))});

  ASSERT_NO_FATAL_FAILURE(rewrite_held("Draft to drop"));
  ASSERT_TRUE(pump_until([] { return press_button(pid_, "Delete"); }, notes_patience));
  ASSERT_TRUE(pump_until([] { return press_button(pid_, "Click again to delete"); }, notes_patience));
  ASSERT_TRUE(pump_until([] { return !stored_note("Draft to drop").has_value(); }, notes_patience));
  ASSERT_TRUE(pump_until([] { return !shows(name_begins(ATSPI_ROLE_PUSH_BUTTON, "Draft to drop")); }, notes_patience))
      << "the list still shows the deleted note";

  writer.let_go();
  EXPECT_TRUE(pump_until([] { return shows_text("That note was deleted."); }, notes_patience))
      << "the Rewrite's answer does not say the note was deleted";
  screenshot("notes-desktop-deleted-during-rewrite.png");
  EXPECT_FALSE(stored_note("Draft to drop").has_value());
  EXPECT_FALSE(stored_note("Rewritten draft").has_value()) << "the Rewrite brought the note back";
  // The list, read again, does not bring it back either.
  ASSERT_TRUE(pump_until([] { return press_button(pid_, "Notes"); }, notes_patience));
  EXPECT_FALSE(pump_until([] { return shows(name_begins(ATSPI_ROLE_PUSH_BUTTON, "Rewritten draft")); }, 2s));
  // The Notes view's first sync may have sent it up before; after its deletion nothing more goes.
  const std::string path = "/v1/meetings/" + std::to_string(note.id);
  std::vector<peers::CloudRequest> requests;
  auto deletion = requests.end();
  ASSERT_TRUE(pump_until(
      [&] {
        requests = tirnel_->peer().requests();
        deletion = std::find_if(requests.begin(), requests.end(), [&](const peers::CloudRequest& request) {
          return request.method == "DELETE" && request.path() == path;
        });
        return deletion != requests.end();
      },
      notes_patience))
      << "the deletion did not reach the cloud";
  EXPECT_TRUE(std::none_of(deletion, requests.end(), [&](const peers::CloudRequest& request) {
    return request.method == "PUT" && request.path() == path;
  })) << "the note went up again after its deletion";
}

// While a Rewrite waits for the writer the user asks a question and presses Keep, each
// answered at once; once the Rewrite lands the note shows the rewritten notes with the answer
// and the mark, and is stored so.
TEST_F(MeetingNotes, AQuestionAndKeepMadeWhileARewriteWaitsStay) {
  const notes::Note note{.id = runtime::now_millis(),
                         .kind = "meeting",
                         .title = "Plan to keep",
                         .seconds = 8,
                         .lines = {{.who = "me", .text = "Let us keep this plan.", .at = 300}},
                         .notes = "# Plan",
                         .permit = "permit-keep"};
  ASSERT_TRUE(notes::save_note(tirnel_->data_folder(), note));
  peers::HeldAnswer writer;
  tirnel_->peer().answer_next("/v1/notes", {writer.answer(written("Kept plan", "# Kept plan"))});
  tirnel_->peer().answer_next("/v1/notes/ask", {{.body = R"({"answer": "The email is drafted."})"}});

  ASSERT_NO_FATAL_FAILURE(rewrite_held("Plan to keep"));
  ASSERT_TRUE(pump_until([] { return press_button(pid_, "Follow-up email"); }, notes_patience));
  ASSERT_TRUE(pump_until([] { return shows_text("The email is drafted."); }, notes_patience)) << "the question was not answered";
  // A button that says whether it is pressed is a toggle button to the accessibility tree.
  ASSERT_TRUE(pump_until([] { return act_on(named_exactly(ATSPI_ROLE_TOGGLE_BUTTON, "Keep")); }, notes_patience));
  ASSERT_TRUE(pump_until([] { return shows(named_exactly(ATSPI_ROLE_TOGGLE_BUTTON, "Don't keep")); }, notes_patience))
      << "Keep was not answered";

  writer.let_go();
  EXPECT_TRUE(pump_until([] { return stored_note("Kept plan").has_value() && shows_text("Kept until you delete it"); },
                         notes_patience))
      << "the rewritten note did not open";
  EXPECT_TRUE(shows_text("The email is drafted.")) << "the rewritten note lost the answer";
  screenshot("notes-desktop-changes-during-rewrite.png");
  const auto stored = stored_note("Kept plan");
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->record["notes"], "# Kept plan");
  EXPECT_EQ(stored->record["keep"], true);
  ASSERT_EQ(stored->record["asks"].size(), 1u) << stored->record.dump();
  EXPECT_EQ(stored->record["asks"][0]["a"], "The email is drafted.");
  ASSERT_TRUE(pump_until([] { return press_button(pid_, "← All notes"); }, notes_patience));
}

// The peer drops every upload from the first chunk's on, more times than a stopped meeting
// would try; the meeting goes on, says it is reconnecting, and once the peer is back it has
// every chunk of both channels.
TEST_F(MeetingNotes, AMeetingRidesOutADroppedConnectionAndLosesNoChunk) {
  const fs::path asked = phrase_file("asked", "Can you hear me?");
  const fs::path answered = phrase_file("answered", "Yes, loud and clear.");
  ASSERT_FALSE(asked.empty() || answered.empty()) << "no speech made";
  sessions_->say(0, 0, said("Can you hear me?"));
  sessions_->say(0, 1, said("Yes, loud and clear."));
  sessions_->say(1, 0, said("The line is back."));
  sessions_->say(1, 1, said("Nothing went missing."));
  tirnel_->peer().answer("/v1/notes", written("Through the outage", "# Outage\n- Nothing lost."));
  sessions_->refuse(Call::audio, {.way = peers::ServiceAnswer::Way::drop});

  const std::size_t opened = sessions_->started().size();
  const std::size_t uploads_before = sessions_->attempts(Call::audio);
  const std::string sixth_retry = "); retrying (attempt 6)";
  const std::size_t sixth_retries_before = logged(sixth_retry);
  const Clock::time_point asked_at = Clock::now();
  ASSERT_NO_FATAL_FAILURE(start_meeting_from_the_notes_view());
  const Clock::time_point started_at = Clock::now();
  ASSERT_TRUE(pump_until([&] { return sessions_->started().size() == opened + 1; }, notes_patience));
  const std::string session = last_session();
  ASSERT_TRUE(speak_into_microphone(asked));
  ASSERT_TRUE(play_on_speakers(answered));

  ASSERT_TRUE(pump_until([&] { return sessions_->attempts(Call::audio) > uploads_before; }, first_chunk))
      << "the first chunk was never sent";
  EXPECT_TRUE(pump_until([] { return shows_text("Reconnecting… nothing said is lost."); }, notes_patience))
      << "the dropped connection was not shown";
  screenshot("notes-desktop-reconnecting.png");
  // Said while the upload is dropped: the second chunk.
  ASSERT_TRUE(speak_into_microphone(asked));
  ASSERT_TRUE(play_on_speakers(answered));
  // A stopped meeting gives a request five retries; a running one waits out the outage. (The
  // peer's count of requests is no measure of the program's tries: the HTTP client can try a
  // request dropped on a kept-alive connection once more on a fresh one by itself.)
  ASSERT_TRUE(pump_until([&] { return logged(sixth_retry) > sixth_retries_before; }, notes_patience))
      << "the dropped upload was not tried a sixth time";
  sessions_->stop_refusing(Call::audio);
  // The next retry gets through, 1.5 s later at most.
  ASSERT_TRUE(pump_until([&] { return chunks_of(session, 0).size() == 1 && chunks_of(session, 1).size() == 1; },
                         notes_patience))
      << "the first chunk never got through";
  EXPECT_TRUE(pump_until([] { return shows_text("Yes, loud and clear."); }, notes_patience));
  EXPECT_FALSE(shows_text("Reconnecting")) << "the warning stayed after the lines came";

  const Clock::time_point stopped_at = Clock::now();
  ASSERT_TRUE(pump_until([] { return act_on(name_begins(ATSPI_ROLE_PUSH_BUTTON, "Stop and write notes")); }, notes_patience))
      << tirnel_->report();
  const Clock::time_point pressed_at = Clock::now();
  ASSERT_TRUE(pump_until([] { return shows(name_begins(ATSPI_ROLE_PUSH_BUTTON, "Rewrite")); }, notes_patience))
      << "the written note did not open";

  // Both chunks of both channels came once each, and the chunks span the whole meeting.
  EXPECT_EQ(chunks_of(session, 0), (std::set<std::uint32_t>{0, 1}));
  EXPECT_EQ(chunks_of(session, 1), (std::set<std::uint32_t>{0, 1}));
  EXPECT_EQ(uploads_of(session, 0).size() + uploads_of(session, 1).size(), 4u);
  double spanned = 0.0;
  for (const auto& upload : uploads_of(session, 0)) spanned += std::stod(upload.seconds);
  // The recording began between the press on "Meeting notes" and the live panel, and ended
  // between the press on "Stop and write notes" and its answer: presses that take seconds
  // under a load lengthen the meeting, a lost chunk shortens it.
  const auto seconds = [](Clock::duration span) { return std::chrono::duration<double>(span).count(); };
  EXPECT_GE(spanned, seconds(stopped_at - started_at) - 3.0);
  EXPECT_LE(spanned, seconds(pressed_at - asked_at) + 3.0);
  const auto note = stored_note("Through the outage");
  ASSERT_TRUE(note.has_value()) << "no note stored";
  const std::vector<std::pair<std::string, std::string>> lines = {
      {"me", "Can you hear me?"}, {"them", "Yes, loud and clear."},
      {"me", "The line is back."}, {"them", "Nothing went missing."}};
  EXPECT_EQ(lines_of(note->record), lines) << note->record.dump();
  ASSERT_TRUE(pump_until([] { return press_button(pid_, "← All notes"); }, notes_patience));
}

// A recording picked in the file chooser: the Notes view shows how much of it is
// transcribed, and the note holds the recording's lines.
TEST_F(MeetingNotes, ARecordingPickedInTheFileChooserIsTranscribedIntoANote) {
  const fs::path speech = phrase_file("recording", "Let us plan the launch for the first week of May.");
  ASSERT_FALSE(speech.empty());
  const fs::path mp3 = tirnel_->home() / "recording" / "planning.mp3";
  ASSERT_EQ(std::system(("ffmpeg -loglevel error -y -i '" + speech.string() + "' -c:a libmp3lame -ar 44100 '" +
                         mp3.string() + "'")
                            .c_str()),
            0);
  sessions_->say(0, 1, said("Let us plan the launch."));
  tirnel_->peer().answer("/v1/notes", written("Launch planning", "# Launch\n- First week of May."));
  // The session's finish waits for the test, so that the finished progress can be read; it
  // goes on at the latest when the test ends.
  struct Gate {
    std::promise<void> promise;
    std::shared_future<void> opened = promise.get_future().share();
    bool open = false;
    void let_go() {
      if (!std::exchange(open, true)) promise.set_value();
    }
    ~Gate() { let_go(); }
  } gate;
  sessions_->answer_next(Call::finish, {{.body = R"({"permit":"permit-1","cost":0.25})",
                                         .hold = [opened = gate.opened] { opened.wait(); }}});
  const std::size_t opened = sessions_->started().size();

  ASSERT_TRUE(pump_until([] { return press_button(pid_, "Notes"); }, notes_patience));
  ASSERT_TRUE(pump_until([] { return act_on(name_begins(ATSPI_ROLE_PUSH_BUTTON, "Upload a recording")); }, notes_patience));
  pick_in_file_chooser("Upload a recording", mp3);

  // The whole recording transcribed, "0:0N of 0:0N transcribed".
  std::string progress;
  EXPECT_TRUE(pump_until(
      [&] {
        progress = text_with(" transcribed");
        const std::size_t of = progress.find(" of ");
        return of != std::string::npos && progress.substr(0, of) != "0:00" &&
               progress.substr(0, of) + " transcribed" == progress.substr(of + 4);
      },
      notes_patience))
      << "the progress shown: " << progress;
  EXPECT_TRUE(shows_text("Let us plan the launch.")) << "the transcribed line is not shown live";
  screenshot("notes-desktop-upload.png");
  gate.let_go();
  ASSERT_TRUE(pump_until([] { return shows(name_begins(ATSPI_ROLE_PUSH_BUTTON, "Rewrite")); }, notes_patience))
      << "the transcribed note did not open";

  ASSERT_EQ(sessions_->started().size(), opened + 1);
  EXPECT_EQ(sessions_->started().back().value("kind", ""), "upload");
  const auto heard = uploads_of(last_session(), 1);
  ASSERT_EQ(heard.size(), 1u) << "not one upload of the recording";
  EXPECT_GT(loudest_rms(heard[0].samples), 300.0);
  const auto note = stored_note("Launch planning");
  ASSERT_TRUE(note.has_value()) << "no note stored";
  EXPECT_EQ(note->record["kind"], "upload");
  const std::vector<std::pair<std::string, std::string>> lines = {{"them", "Let us plan the launch."}};
  EXPECT_EQ(lines_of(note->record), lines) << note->record.dump();
  EXPECT_TRUE(pump_until([] { return shows_text("First week of May."); }, notes_patience)) << "the written notes are not shown";
  ASSERT_TRUE(pump_until([] { return press_button(pid_, "← All notes"); }, notes_patience));
}

// The same views in German, chosen in Settings; the consent was given in the first meeting.
// Last: the page stays German.
TEST_F(MeetingNotes, ShowsTheLivePanelAndTheNoteInGerman) {
  const fs::path said_file = phrase_file("said", said_phrase);
  ASSERT_FALSE(said_file.empty());
  ASSERT_TRUE(release_note().has_value());
  tirnel_->peer().answer("/v1/notes", written("Release on Friday", "# Shipping\n- Ship on Friday."));
  sessions_->say(0, 0, said("Shall we ship on Friday?"));
  ASSERT_TRUE(pump_until([] { return press_button(pid_, "Settings"); }, notes_patience));
  ASSERT_TRUE(pump_until([] { return act_on(name_begins(ATSPI_ROLE_MENU_ITEM, "Deutsch")); }, notes_patience))
      << "no German among the app languages";
  ASSERT_TRUE(pump_until([] { return press_button(pid_, "Notizen"); }, notes_patience)) << "the page did not turn German";
  EXPECT_TRUE(pump_until([] { return shows_text("Release on Friday"); }, notes_patience)) << "the note is not listed";
  EXPECT_TRUE(shows_text("Laut nachdenken"));
  EXPECT_FALSE(shows_text("Just your mic")) << "the start card of thinking out loud is left in English";
  screenshot("notes-desktop-list-de.png");

  ASSERT_TRUE(pump_until([] { return act_on(name_begins(ATSPI_ROLE_PUSH_BUTTON, "Meeting-Notizen")); }, notes_patience));
  ASSERT_TRUE(live_panel_opens("Beenden und Notizen schreiben", "Ich sage allen Bescheid", "Start"))
      << "the live panel did not open";
  ASSERT_TRUE(speak_into_microphone(said_file));
  screenshot("notes-desktop-live-de.png");

  ASSERT_TRUE(pump_until(
      [] { return act_on(name_begins(ATSPI_ROLE_PUSH_BUTTON, "Beenden und Notizen schreiben")); }, notes_patience));
  ASSERT_TRUE(pump_until([] { return click_on(name_begins(ATSPI_ROLE_UNKNOWN, "Transkript")); }, notes_patience))
      << "the written note did not open";
  EXPECT_TRUE(pump_until([] { return shows_text("Shall we ship on Friday?"); }, notes_patience)) << "the transcript is not shown";
  screenshot("notes-desktop-note-de.png");
}

}  // namespace
}  // namespace tirnel::testing

