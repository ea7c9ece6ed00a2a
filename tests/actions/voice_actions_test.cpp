// The voice actions through the application, with the desktop (windows, keys, clipboard), the
// app list, the user's folders and the neighbouring services in memory: what was opened,
// pasted, pressed, clicked, brought forward or closed. Waits run on the virtual clock.

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "actions/action_services.h"
#include "actions/app_windows.h"
#include "actions/click_close.h"
#include "actions/open_target.h"
#include "actions/run_voice_action.h"
#include "actions/send_to.h"
#include "platform_fake/fake_clipboard.h"
#include "platform_fake/fake_installed_apps.h"
#include "platform_fake/fake_key_injection.h"
#include "platform_fake/fake_user_folders.h"
#include "platform_fake/fake_window_manager.h"
#include "runtime/async_runtime.h"
#include "runtime/virtual_clock.h"
#include "support/command_app.h"
#include "support/eventually.h"

namespace tirnel::actions {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using Outcome = runtime::Result<std::string>;

// What an outcome reads as: the success text, or "error: " and the sentence.
std::string shown(const Outcome& outcome) { return outcome ? *outcome : "error: " + outcome.error(); }

class VoiceActions : public ::testing::Test {
 protected:
  VoiceActions() {
    auto services = std::make_shared<ActionServices>();
    services->click_by_name = [this](const std::string& name) {
      done.push_back(fmt::format("click {} at {}", name, elapsed_ms()));
      if (name == "missing") return runtime::Status(runtime::fail(std::string("Couldn't find \"missing\" on screen.")));
      return runtime::Status();
    };
    services->run_task = [this](std::string goal, std::string task) -> boost::asio::awaitable<Outcome> {
      done.push_back(fmt::format("task {} | {}", task, goal));
      co_return std::string("Done it");
    };
    app.app().manage(services);
    windows.set_process_path(100, "/usr/bin/slack");
    windows.set_process_path(200, "/usr/lib/chromium/chromium");
  }

  long long elapsed_ms() const { return ms_since_start(clock.steady_now()); }
  long long ms_since_start(runtime::SteadyTime at) const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(at - start).count();
  }

  // Each key batch as "17d 87d 87u 17u at 0": virtual keys down and up, and when.
  std::vector<std::string> keys() const {
    std::vector<std::string> batches;
    for (const platform_fake::FakeKeyInjection::KeyBatch& batch : injected.key_batches()) {
      std::string keys;
      for (const platform::KeyInput& input : batch.inputs) keys += fmt::format("{}{} ", input.code, input.up ? 'u' : 'd');
      batches.push_back(fmt::format("{}at {}", keys, ms_since_start(batch.sent_at)));
    }
    return batches;
  }
  std::vector<std::string> clipboard_texts() const {
    std::vector<std::string> texts;
    for (const platform_fake::FakeClipboard::Write& write : clipboard.writes()) texts.push_back(write.text);
    return texts;
  }

  // Runs the task to its end, moving the virtual clock on while it waits.
  Outcome drive(boost::asio::awaitable<Outcome> task) {
    std::promise<Outcome> result;
    std::future<Outcome> outcome = result.get_future();
    boost::asio::co_spawn(
        runtime::async_runtime().executor(),
        [](boost::asio::awaitable<Outcome> task, std::promise<Outcome> result) -> boost::asio::awaitable<void> {
          result.set_value(co_await std::move(task));
        }(std::move(task), std::move(result)),
        boost::asio::detached);
    const bool ended = testing::eventually(
        [&] {
          if (outcome.wait_for(0ms) == std::future_status::ready) return true;
          if (clock.pending() > 0) {
            clock.advance(10ms);
          } else {
            std::this_thread::yield();
          }
          return false;
        },
        10s, 0ms);
    if (!ended) return runtime::fail("the action did not end within 10 s");
    return outcome.get();
  }

  Outcome act(std::string kind, std::string said, std::string body = {}, std::optional<std::string> task = {}) {
    return drive(run_voice_action(app.app(),
                                  VoiceAction{.kind = std::move(kind), .said = std::move(said), .body = std::move(body),
                                              .task = std::move(task)},
                                  "notepad"));
  }

  void add_window(platform::WindowId id, std::string title, std::uint32_t process, bool minimized = false) {
    windows.add_window(id, {.title = std::move(title), .process_id = process, .minimized = minimized});
  }

  const std::vector<std::string>& opened() { return app.host().opened; }

  runtime::VirtualClock clock;
  runtime::ScopedClock installed{clock};
  const runtime::SteadyTime start = clock.steady_now();
  testing::CommandApp app;
  platform_fake::FakeWindowManager windows;
  platform::ScopedWindowManager use_windows{windows};
  platform_fake::FakeInstalledApps apps;
  platform::ScopedInstalledApps use_apps{apps};
  platform_fake::FakeUserFolders folders;
  platform::ScopedUserFolders use_folders{folders};
  platform_fake::FakeClipboard clipboard;
  platform::ScopedClipboard use_clipboard{clipboard};
  platform_fake::FakeKeyInjection injected;
  platform::ScopedKeyInjection use_injected{injected};
  std::vector<std::string> done;
};

TEST_F(VoiceActions, SendItPastesTheBodyWaitsAndClicksSend) {
  EXPECT_EQ(shown(act("email", "Send it.", "see you at 5")), "✓ Clicked Send");
  ASSERT_FALSE(clipboard.writes().empty());
  EXPECT_EQ(clipboard.writes()[0].text, "see you at 5");
  const auto batches = injected.key_batches();
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0].inputs, platform_fake::vk_events({{17, false}, {86, false}, {86, true}, {17, true}}));
  ASSERT_EQ(done.size(), 1u);
  long long clicked_at = -1;
  ASSERT_EQ(std::sscanf(done[0].c_str(), "click Send at %lld", &clicked_at), 1) << done[0];
  // At least the 400 ms pause after Ctrl+V; the virtual clock moves in 10 ms steps.
  EXPECT_GE(clicked_at - ms_since_start(batches[0].sent_at), 400);
  EXPECT_LE(clicked_at - ms_since_start(batches[0].sent_at), 420);
  EXPECT_TRUE(opened().empty());
}

TEST_F(VoiceActions, PostThisWithoutABodyClicksAtOnce) {
  EXPECT_EQ(shown(act("send_to", "post this")), "✓ Clicked Post");
  EXPECT_THAT(done, ElementsAre("click Post at 0"));
}

TEST_F(VoiceActions, AFailedPasteStopsBeforeTheClick) {
  clipboard.fail_writes(true);
  EXPECT_EQ(shown(act("task", "send it", "hi")), "error: The clipboard could not be opened.");
  EXPECT_TRUE(done.empty());
  EXPECT_TRUE(injected.key_batches().empty());
}

TEST_F(VoiceActions, ARemindActionIsNeverASubmit) {
  EXPECT_EQ(shown(act("remind", "send it in 5 minutes")), "");
  EXPECT_TRUE(done.empty());
}

TEST_F(VoiceActions, KindsOutsideTheTableAndTasksWithoutTask) {
  EXPECT_EQ(shown(act("calendar", "add lunch")), "error: Tirnel can't do that yet.");
  EXPECT_EQ(shown(act("task", "fill the form")), "error: Couldn't start that.");
}

TEST_F(VoiceActions, TaskGoalCarriesTheTextToUse) {
  EXPECT_EQ(shown(act("task", " reply to Ann ", "  Sure thing ", "reply")), "✓ Done it");
  EXPECT_THAT(done, ElementsAre("task reply |  reply to Ann \n\nThe text to use: Sure thing"));
}

TEST_F(VoiceActions, TodoistAndLinearLinks) {
  EXPECT_EQ(shown(act("send_to", "add buy milk to my todoist")), "✓ Ready in Todoist. Check it and save");
  EXPECT_EQ(shown(act("send_to", "put this into my linear as a ticket", "Fix login. It fails on Safari.")),
            "✓ Ready in Linear. Check it and save");
  const std::string long_body(150, 'x');
  EXPECT_EQ(shown(act("send_to", "send this to linear", long_body)), "✓ Ready in Linear. Check it and save");
  EXPECT_THAT(opened(), ElementsAre("https://todoist.com/add?content=Buy%20milk",
                                    "https://linear.app/new?title=Fix%20login&description=It%20fails%20on%20Safari.",
                                    fmt::format("https://linear.app/new?title={}&description={}", std::string(80, 'x'),
                                                long_body)));
}

TEST_F(VoiceActions, CopyHintNamesTheAppOnlyWhenItCameForward) {
  EXPECT_EQ(shown(act("send_to", "send this to Slack")), "error: Say what to send too.");
  add_window(1, "Slack | general", 100);
  EXPECT_EQ(shown(act("send_to", "send this to Slack", "the notes")), "✓ Copied. Paste it in Slack with Ctrl+V");
  EXPECT_EQ(windows.foreground_window(), 1u);
  EXPECT_EQ(shown(act("send_to", "save", "y")), "✓ Copied. Paste it in Save with Ctrl+V");  // opened as a web search
  windows.refuse_activation(true);
  windows.set_foreground(std::nullopt);
  app.host().fail_open = "no program opens it";
  EXPECT_EQ(shown(act("send_to", "send this to my Slack app", "x")), "✓ Copied. Paste it with Ctrl+V");
  EXPECT_THAT(clipboard_texts(), ElementsAre("the notes", "y", "x"));
  EXPECT_EQ(clipboard.text(), "x");
  EXPECT_FALSE(clipboard.marked());  // the user's to keep
}

TEST_F(VoiceActions, ParseSendRequest) {
  const std::pair<VoiceAction, SendRequest> cases[] = {
      {{.said = "add buy milk to my todoist"}, {"todoist", "Buy milk"}},
      {{.said = "send this to Slack."}, {"Slack", ""}},
      {{.said = "put that in the notes to my Notion"}, {"the notes to my Notion", ""}},
      {{.said = "Slack"}, {"Slack", ""}},
      {{.said = "add call \u0130lhan to todoist"}, {"todoist", "Call \u0130lhan"}},
      {{.said = "send it to Sam", .body = " hi "}, {"Sam", "hi"}},
  };
  for (const auto& [action, request] : cases) EXPECT_EQ(parse_send_request(action), request) << action.said;
}

TEST_F(VoiceActions, RefersToLastDictation) {
  const std::pair<std::string, bool> cases[] = {
      {"email this to Sarah", true},   {"send what I just said to Mark", true}, {"Paste that!", true},
      {"text Sarah saying I'm late", false}, {"email Sarah about the meeting", false}, {"send it", true},
      {"tell Sarah what I said", false},
  };
  for (const auto& [said, refers] : cases) EXPECT_EQ(refers_to_last_dictation(said), refers) << said;
}

TEST_F(VoiceActions, WindowScoresPreferTheAppAndTheNearerWindow) {
  add_window(1, "Slack pricing - Chromium", 200);
  add_window(2, "general", 100);
  EXPECT_EQ(find_app_window("slack"), 2u);  // the program's name beats a title capped at 50
  windows.add_window(3, {.title = "", .process_id = 100});
  windows.add_window(4, {.title = "Slack", .process_id = 100, .visible = false});
  windows.add_window(5, {.title = "Slack", .process_id = platform::this_process_id()});
  EXPECT_EQ(find_app_window("slack"), 2u);

  add_window(6, "Docs - Chromium", 200);
  add_window(7, "Other docs - Chromium", 200);
  EXPECT_EQ(find_app_window("chromium"), 1u);  // equal scores: the nearest the front
  windows.raise(7);
  EXPECT_EQ(find_app_window("chromium"), 7u);
  EXPECT_EQ(find_app_window("excel"), std::nullopt);
}

TEST_F(VoiceActions, SwitchRestoresAndFallsBackToOpening) {
  add_window(1, "general", 100, true);
  EXPECT_EQ(shown(act("control", "Switch to Slack.")), "✓ Switched to Slack");
  EXPECT_FALSE(windows.is_minimized(1));
  EXPECT_EQ(windows.foreground_window(), 1u);

  apps.set_apps({{"Spotify", "spotify.desktop"}});
  EXPECT_EQ(shown(act("control", "show me spotify")), "✓ Opened Spotify");
  EXPECT_THAT(apps.launched(), ElementsAre("spotify.desktop"));
}

TEST_F(VoiceActions, ControlRoutes) {
  add_window(1, "Untitled - Notepad", 300);
  windows.set_foreground(1);
  EXPECT_EQ(shown(act("control", "Scroll down.")), "✓ Scrolled down");
  EXPECT_EQ(shown(act("control", "select all")), "✓ Selected all");
  EXPECT_EQ(shown(act("control", "show Slack")), "✓ Clicked show Slack");  // "show" alone is no switch
  EXPECT_EQ(shown(act("control", "select the Save button")), "✓ Clicked Save");
  EXPECT_EQ(shown(act("control", "press the settings icon button")), "✓ Clicked settings");
  EXPECT_EQ(shown(act("control", "click")), "error: Say what to click, like \"click Post\".");
  EXPECT_EQ(shown(act("control", "click missing")), "error: Couldn't find \"missing\" on screen.");
  EXPECT_THAT(keys(), ElementsAre("34d 34u at 0", "17d 65d 65u 17u at 0"));
  EXPECT_THAT(done, ElementsAre("click show Slack at 0", "click Save at 0", "click settings at 0", "click missing at 0"));
}

TEST_F(VoiceActions, KeyPhrasesTable) {
  EXPECT_EQ(match_key_phrase("Scroll down!"), (KeyPhrase{{0x22}, "Scrolled down"}));
  EXPECT_EQ(match_key_phrase("close-tab"), (KeyPhrase{{0x11, 0x57}, "Closed the tab"}));
  EXPECT_EQ(match_key_phrase("shift tab"), (KeyPhrase{{0x10, 0x09}, "Previous field"}));
  EXPECT_EQ(match_key_phrase("scroll down please"), std::nullopt);
  EXPECT_EQ(click_target("scroll down please"), "scroll down");
  EXPECT_EQ(click_target("Tap on the Send button"), "Send");
}

TEST_F(VoiceActions, CloseTabs) {
  EXPECT_EQ(shown(drive(click_or_close(app.app(), "close tab"))), "✓ Closed the tab");
  EXPECT_EQ(shown(drive(click_or_close(app.app(), "close this tab"))), "✓ Closed the tab");
  EXPECT_EQ(shown(drive(click_or_close(app.app(), "close the current tab"))), "✓ Closed the Current tab");
  EXPECT_EQ(shown(drive(click_or_close(app.app(), "close the missing tab"))), "error: Couldn't find \"missing\" on screen.");
  const long long before = elapsed_ms();
  EXPECT_EQ(shown(drive(click_or_close(app.app(), "close the gmail tab"))), "✓ Closed the Gmail tab");
  EXPECT_THAT(keys(), ElementsAre("17d 87d 87u 17u at 0", "17d 87d 87u 17u at 0", "17d 87d 87u 17u at 0",
                                  fmt::format("17d 87d 87u 17u at {}", before + 300)));
  EXPECT_THAT(done, ElementsAre("click missing at 0", fmt::format("click gmail at {}", before)));
}

TEST_F(VoiceActions, CloseWindowsAndApps) {
  add_window(1, "Untitled - Notepad", 300);
  add_window(2, "Tirnel", platform::this_process_id());
  windows.set_foreground(1);
  EXPECT_EQ(shown(drive(click_or_close(app.app(), "close"))), "✓ Closed");
  windows.set_foreground(2);
  EXPECT_EQ(shown(drive(click_or_close(app.app(), "close this window"))), "error: This window isn't open.");
  EXPECT_EQ(shown(drive(click_or_close(app.app(), "exit"))), "error:  isn't open.");
  add_window(3, "general", 100);
  EXPECT_EQ(shown(drive(click_or_close(app.app(), "quit slack"))), "✓ Closed Slack");
  EXPECT_EQ(shown(drive(click_or_close(app.app(), "quit spotify"))), "error: Spotify isn't open.");
  EXPECT_EQ(shown(drive(click_or_close(app.app(), "closet"))), "✓ Clicked closet");
  EXPECT_THAT(windows.closed(), ElementsAre(1u, 3u));
}

TEST_F(VoiceActions, OpenTargetOrder) {
  folders.set_folder(platform::KnownFolder::downloads, "/home/u/Downloads");
  const std::pair<std::string, std::string> cases[] = {
      {"", "error: Say what to open, like \"open Notion\"."},
      {"settings", "✓ Opened Settings"},
      {"wifi", "✓ Opened Wifi"},
      {"Spotify liked songs", "✓ Opened Spotify liked songs"},
      {"youtube website", "✓ Opened Youtube website"},
      {"youtube in chrome", "✓ Opened Youtube website"},
      {"acme dot io", "✓ Opened acme.io"},
      {"acme dot io website", "✓ Opened Acme dot io website"},
      {"acme corp website", "✓ Opened Acme corp website"},
      {"downloads folder", "✓ Opened Downloads"},
      {"gmail", "✓ Opened Gmail"},
      {"budget spreadsheet", "error: Couldn't find budget spreadsheet."},
      {"weather in paris", "✓ Opened Weather in paris on the web"},
      {"wi-fi", "✓ Opened Wi-fi on the web"},
  };
  for (const auto& [target, text] : cases) EXPECT_EQ(shown(drive(open_target(app.app(), target))), text) << target;
  EXPECT_THAT(opened(), ElementsAre("ms-settings:", "ms-settings:network-wifi", "spotify:collection:tracks",
                                    "https://www.youtube.com", "https://www.youtube.com", "https://acme.io",
                                    "https://acme.io", "https://duckduckgo.com/?q=%5Cacme%20corp%20official%20site",
                                    "/home/u/Downloads", "https://mail.google.com",
                                    "https://duckduckgo.com/?q=%5Cweather%20in%20paris",
                                    "https://duckduckgo.com/?q=%5Cwi-fi"));
}

TEST_F(VoiceActions, AStrongAppMatchIsLaunched) {
  apps.set_apps({{"Notion", "notion.desktop"}, {"Slack Helper Tools", "helper.desktop"}, {"My Tools", "tools.desktop"}});
  EXPECT_EQ(shown(drive(open_target(app.app(), "notion"))), "✓ Opened Notion");
  EXPECT_EQ(shown(drive(open_target(app.app(), "slack"))), "✓ Opened Slack Helper Tools");  // 80
  EXPECT_EQ(shown(drive(open_target(app.app(), "tools"))), "✓ Opened My Tools");  // 60, but no known site
  EXPECT_THAT(apps.launched(), ElementsAre("notion.desktop", "helper.desktop", "tools.desktop"));
  apps.fail_launch("No such program.");
  EXPECT_EQ(shown(drive(open_target(app.app(), "notion"))), "error: No such program.");
  EXPECT_TRUE(opened().empty());
}

TEST_F(VoiceActions, AWeakAppMatchGivesWayToTheKnownSite) {
  apps.set_apps({{"My Slack Tools", "tools.desktop"}, {"Big Gmail Helper", "gmail.desktop"}});
  EXPECT_EQ(shown(drive(open_target(app.app(), "slack"))), "✓ Opened Slack");    // 60
  EXPECT_EQ(shown(drive(open_target(app.app(), "Gmail"))), "✓ Opened Gmail");    // 60
  EXPECT_TRUE(apps.launched().empty());
  EXPECT_THAT(opened(), ElementsAre("https://app.slack.com", "https://mail.google.com"));
}

TEST_F(VoiceActions, FailedOpensNameWhatWasAskedFor) {
  app.host().fail_open = "no program opens it";
  EXPECT_EQ(shown(drive(open_target(app.app(), "wifi"))), "error: Couldn't open wifi.");
  EXPECT_EQ(shown(drive(open_target(app.app(), "youtube site"))), "error: Couldn't open youtube.");
  EXPECT_EQ(shown(drive(open_target(app.app(), "weather"))), "error: Couldn't find weather.");
  EXPECT_EQ(shown(act("email", "email ann saying hi")), "error: Couldn't open your email.");
  EXPECT_EQ(shown(act("send_to", "add milk to todoist")), "error: no program opens it");
}

TEST_F(VoiceActions, RecentFilesAndFailedOpens) {
  folders.set_recent({{"Budget.xlsx", "/home/u/Budget.xlsx", runtime::WallTime{}}});
  EXPECT_EQ(shown(drive(open_target(app.app(), "budget spreadsheet"))), "error: Couldn't find budget spreadsheet.");
  EXPECT_EQ(shown(drive(open_target(app.app(), "budget file"))), "✓ Opened Budget.xlsx");
  EXPECT_THAT(opened(), ElementsAre("/home/u/Budget.xlsx"));
}

TEST_F(VoiceActions, OpenUrlBringsTheNewWindowForward) {
  add_window(1, "YouTube - Chromium", 200);
  EXPECT_EQ(shown(drive(open_target(app.app(), "youtube.com"))), "✓ Opened youtube.com");
  EXPECT_EQ(windows.foreground_window(), 1u);
}

TEST_F(VoiceActions, SwitchToAppWatchesForTheKey) {
  const long long before = elapsed_ms();
  add_window(1, "YouTube - Chromium", 200);
  windows.set_foreground(1);
  EXPECT_TRUE(drive([]() -> boost::asio::awaitable<Outcome> {
    co_await switch_to_app("youtube.com");
    co_return std::string();
  }()));
  EXPECT_EQ(elapsed_ms() - before, 200);  // in front already: one check
  EXPECT_EQ(windows.activations(), 0);

  const long long short_label = elapsed_ms();
  EXPECT_TRUE(drive([]() -> boost::asio::awaitable<Outcome> {
    co_await switch_to_app("x");
    co_return std::string();
  }()));
  EXPECT_EQ(elapsed_ms(), short_label);

  const long long never = elapsed_ms();
  EXPECT_TRUE(drive([]() -> boost::asio::awaitable<Outcome> {
    co_await switch_to_app("nothing like it");
    co_return std::string();
  }()));
  EXPECT_EQ(elapsed_ms() - never, 4000);
}

TEST_F(VoiceActions, EmailDraftsOpenTheClientsComposePage) {
  EXPECT_EQ(shown(act("email", "email John saying see you at 5.")), "✓ Email ready. Add John's address");
  EXPECT_EQ(shown(act("email", "email john at acme dot com saying hi")), "✓ Email to john@acme.com ready to send");
  EXPECT_EQ(shown(act("email", "email")), "✓ Email ready. Add Email's address");  // no trigger without a name
  // A separator that opens the text leaves the whole text as the recipient.
  EXPECT_EQ(shown(act("email", ": hi")), "✓ Email ready. Add : hi's address");
  EXPECT_THAT(opened(), ElementsAre("mailto:?body=See%20you%20at%205", "mailto:john%40acme.com?body=Hi",
                                    "mailto:?body=", "mailto:?body=Hi"));
}

TEST_F(VoiceActions, EmailByScreenTaskNamesThePlace) {
  EXPECT_EQ(shown(drive(run_voice_action(app.app(),
                                         VoiceAction{.kind = "email", .said = " email ann at x dot com ", .body = "Hi",
                                                     .task = "compose"},
                                         "chrome (gmail)"))),
            "✓ Done it");
  EXPECT_THAT(done, ElementsAre("task compose | In the email app in front: email ann at x dot com (their address: "
                                "ann@x.com)\n\nThe text to use: Hi"));
}

}  // namespace
}  // namespace tirnel::actions
