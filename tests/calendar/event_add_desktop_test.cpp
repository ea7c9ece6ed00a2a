// An event found in a dictation, added from the pill of the built tirnel: the user's chord
// and speech, the local cloud peer reading an event out of the words, the pill offering it,
// Add pressed through the pill's accessibility tree, and the event in the iCloud calendar
// the keyring connects (a real CalDAV server, radicale, whose certificate tirnel is told to
// trust), read back there with its times in UTC.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <future>
#include <iostream>
#include <iterator>
#include <string>

#include <atspi/atspi.h>
#include <nlohmann/json.hpp>

#include "peers/cloud_service.h"
#include "peers/radicale_server.h"
#include "settings/credentials.h"
#include "support/atspi_search.h"
#include "support/pill_text.h"
#include "support/signed_in_tirnel.h"
#include "support/tirnel_process.h"

// Last: the X11 headers define names (Status, None) that other headers use.
#include <gdk/gdk.h>

#include "support/user_keyboard.h"

namespace tirnel::testing {
namespace {

using namespace std::chrono_literals;

// Child processes run in real time; these bounds only stop a broken run from hanging.
constexpr auto add_patience = 30s;
const peers::CalDavAccount dana{"dana@example.com", "abcd-efgh-ijkl-mnop"};

class PillEvent : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gdk_init_check(nullptr, nullptr)) << "no display";
    ASSERT_TRUE(radicale_.running()) << radicale_.problem();
    auto made = radicale_.make_calendar(dana, "work", {"VEVENT"});
    ASSERT_TRUE(made) << made.error();
    const nlohmann::json connection{{"email", dana.user},
                          {"password", dana.password},
                          {"calendars", {radicale_.base_address() + "/dana%40example.com/work/"}}};
    ASSERT_TRUE(settings::store_credential("calendar:icloud", connection.dump()));
    ASSERT_TRUE(keyboard_.ready()) << "no Xvfb keyboard device";
  }
  void TearDown() override {
    if (HasFailure()) std::cerr << "tirnel.log:\n" << log_text();
    tirnel_.stop();
    (void)settings::store_credential("calendar:icloud", "");
  }

  std::string log_text() const {
    std::ifstream log(tirnel_.data_folder() / "tirnel.log");
    return std::string(std::istreambuf_iterator<char>(log), {});
  }
  bool pill_shows(const std::string& text) const {
    return pump_until([&] { return pill_text(pid_).find(text) != std::string::npos; }, add_patience);
  }

  SignedInTirnel tirnel_;
  peers::CloudService& peer_ = tirnel_.peer();
  peers::RadicaleServer radicale_{{dana}};
  Keyboard keyboard_;
  pid_t pid_ = -1;
};

TEST_F(PillEvent, AnOfferedEventIsAddedToTheConnectedCalendar) {
  const std::string said = "add lunch with Sam on the fifteenth at ten";
  peer_.listen().answer(peers::Received::Flush,
                        {peers::text_frame(nlohmann::json{{"type", "summary"},
                                                {"cost", 0},
                                                {"turn", "t-event"},
                                                {"text", said},
                                                {"instruction", "add to calendar"}}
                                               .dump())});
  peer_.answer("/v1/event", {.body = nlohmann::json{{"event",
                                           {{"title", "Lunch with Sam"},
                                            {"date", "2026-01-15"},
                                            {"start", "10:00"},
                                            {"end", "11:15"},
                                            {"location", "Café Nord"},
                                            {"notes", ""}}}}
                                          .dump()});
  ASSERT_TRUE(tirnel_.start({"TIRNEL_ICLOUD_ROOT=" + radicale_.base_address(),
                             "SSL_CERT_FILE=" + radicale_.certificate_file().string(), "TZ=Europe/Berlin"}));
  pid_ = tirnel_.pid();
  ASSERT_TRUE(pump_until([&] { return windows_of(pid_).count("pill") == 1; }, add_patience)) << "no pill window";
  ASSERT_TRUE(pump_until([&] { return log_text().find("hook: keyboard installed") != std::string::npos; }, add_patience));

  keyboard_.user({"+Control_L", "+Super_L"});
  auto speaking = std::async(std::launch::async, [&] { return speak_into_microphone(speech_file(tirnel_.home(), said)); });
  EXPECT_TRUE(pill_shows("…"));
  EXPECT_TRUE(speaking.get());
  keyboard_.user({"-Super_L", "-Control_L"});

  ASSERT_TRUE(pill_shows("Lunch with Sam")) << "the event was not offered: " << pill_text(pid_) << tirnel_.report();
  ASSERT_TRUE(pump_until([&] { return press_button(pid_, "Add"); }, add_patience)) << "no Add button in the pill";
  EXPECT_TRUE(pill_shows("✓ Added to your calendar")) << pill_text(pid_);

  auto calendar = radicale_.calendar_text(dana, "work");
  ASSERT_TRUE(calendar) << calendar.error();
  // 10:00 in Berlin in January is 09:00 UTC.
  EXPECT_NE(calendar->find("DTSTART:20260115T090000Z"), std::string::npos) << *calendar;
  EXPECT_NE(calendar->find("DTEND:20260115T101500Z"), std::string::npos) << *calendar;
  EXPECT_NE(calendar->find("SUMMARY:Lunch with Sam"), std::string::npos) << *calendar;
  EXPECT_NE(calendar->find("LOCATION:Café Nord"), std::string::npos) << *calendar;
  EXPECT_NE(log_text().find("calendar: event added"), std::string::npos);
}

}  // namespace
}  // namespace tirnel::testing
