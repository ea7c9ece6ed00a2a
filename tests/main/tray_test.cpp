// The tray icon and its menu, and the setup step that creates them, on the in-memory host.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "main/shell_context.h"
#include "main/tray.h"
#include "paste/clipboard_paste.h"
#include "paste/paste_clock.h"
#include "platform_fake/fake_clipboard.h"
#include "platform_fake/fake_key_injection.h"
#include "shell/app.h"
#include "shell/headless_host.h"
#include "support/eventually.h"

namespace tirnel::main {
namespace {

using shell::TrayEvent;

class Tray : public ::testing::Test {
 protected:
  Tray() {
    auto fake = std::make_unique<shell::HeadlessHost>();
    host = fake.get();
    app = std::make_unique<shell::App>(build_shell_context(), std::move(fake), nullptr);
    EXPECT_TRUE(create_tray(*app));
  }
  bool main_shown() const {
    auto found = host->windows.find("main");
    return found != host->windows.end() && found->second.visible && found->second.focused;
  }
  shell::HeadlessHost* host;
  std::unique_ptr<shell::App> app;
};

TEST_F(Tray, IconMenuAndTooltip) {
  ASSERT_TRUE(host->tray.has_value());
  EXPECT_EQ(host->tray->id, "main");
  EXPECT_EQ(host->tray->tooltip, "Tirnel");
  EXPECT_EQ(host->tray->icon.rgba.size(), 4096u);
  ASSERT_EQ(host->tray->menu.size(), 2u);
  EXPECT_EQ(host->tray->menu[0].id, "open");
  EXPECT_EQ(host->tray->menu[0].text, "Open Tirnel");
  EXPECT_EQ(host->tray->menu[1].id, "quit");
  EXPECT_EQ(host->tray->menu[1].text, "Quit Tirnel");
  EXPECT_TRUE(host->tray->menu[0].enabled && host->tray->menu[1].enabled);
}

TEST_F(Tray, OpenCreatesAndShowsTheMainWindowOnce) {
  host->click_tray_menu("open");
  EXPECT_TRUE(main_shown());
  host->windows.at("main").visible = false;
  host->windows.at("main").minimized = true;
  host->click_tray_menu("open");
  EXPECT_TRUE(main_shown());
  EXPECT_FALSE(host->windows.at("main").minimized);
}

TEST_F(Tray, AClosedMainWindowIsCreatedAgainWithTheSameGrants) {
  host->click_tray_menu("open");
  host->close_window("main");
  EXPECT_EQ(app->window("main"), nullptr);
  host->click_tray_menu("open");
  EXPECT_TRUE(main_shown());
  EXPECT_EQ(host->invoke("main", "get_state")->value, "Command get_state not found");
  EXPECT_EQ(host->invoke("main", "task_stop")->value, "Command task_stop not allowed by ACL");
}

TEST_F(Tray, OnlyAReleasedLeftClickShowsTheMainWindow) {
  using K = TrayEvent::Kind;
  using B = TrayEvent::Button;
  using S = TrayEvent::ButtonState;
  for (TrayEvent ignored : std::vector<TrayEvent>{{K::click, B::right, S::up},
                                                  {K::click, B::left, S::down},
                                                  {K::click, B::middle, S::up},
                                                  {K::double_click, B::left, S::up},
                                                  {K::enter, B::left, S::up},
                                                  {K::move, B::left, S::up},
                                                  {K::leave, B::left, S::up}}) {
    host->click_tray_icon(ignored);
  }
  host->click_tray_menu("something else");
  EXPECT_EQ(host->windows.count("main"), 0u);
  host->click_tray_icon({K::click, B::left, S::up});
  EXPECT_TRUE(main_shown());
}

// The loop goes on serving what the clipboard's borrow needs until the quit's own thread
// has put the user's clipboard back; a second quit meanwhile starts nothing more.
TEST_F(Tray, QuitEndsTheEventLoopWithExitCodeZero) {
  host->post([this] { host->click_tray_menu("quit"); });
  host->post([this] { host->click_tray_menu("quit"); });
  EXPECT_EQ(app->run(nullptr), 0);
}

// A paste has just put its text on the clipboard and waits 300 ms to put the user's back.
class QuitAfterAPaste : public Tray {
 protected:
  QuitAfterAPaste() {
    clipboard.put("the user's copy");
    auto paste = std::async(std::launch::async, [] { return paste::paste_with_keys("dictated", false); });
    EXPECT_TRUE(time.advance_until([&] { return keys.key_batches().size() == 1u; }));
    EXPECT_TRUE(paste.get());
    EXPECT_EQ(clipboard.text(), "dictated");
  }

  void quit_by_signal(int signal) {
    host->on_quit_signal([this] { quit_app(*app); });
    host->post([signal] { raise(signal); });
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(clipboard.text(), "the user's copy");
  }
  // The event loop, while the clock moves on for the quit's thread, which waits for the
  // program in front to fetch the pasted text, a restore's delay at most.
  int run() {
    auto loop = std::async(std::launch::async, [this] { return app->run(nullptr); });
    EXPECT_TRUE(time.advance_until([&] { return loop.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    return loop.get();
  }

  paste::PasteClock time;
  platform_fake::FakeClipboard clipboard;
  platform::ScopedClipboard use_clipboard{clipboard};
  platform_fake::FakeKeyInjection keys;
  platform::ScopedKeyInjection use_keys{keys};
};

TEST_F(QuitAfterAPaste, QuitPutsTheUsersClipboardBackFirst) {
  host->post([this] { host->click_tray_menu("quit"); });
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(clipboard.text(), "the user's copy");
}

TEST_F(QuitAfterAPaste, TermQuitsTheWayTheTraysQuitDoes) { quit_by_signal(SIGTERM); }

TEST_F(QuitAfterAPaste, InterruptQuitsTheWayTheTraysQuitDoes) { quit_by_signal(SIGINT); }

// A second quit while the first one's thread still waits for the turn (SIGTERM then the tray's
// Quit, or the signal twice) starts nothing: a second thread would wait for the event loop
// beside the first. The clock stands still meanwhile, so the first thread keeps waiting.
enum class QuitBy { tray, sigterm, sigint };
using TwoQuits = std::pair<QuitBy, QuitBy>;

class SecondQuit : public QuitAfterAPaste, public ::testing::WithParamInterface<TwoQuits> {
 protected:
  static std::set<std::string> threads() {
    std::set<std::string> ids;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ids.insert(task.path().filename());
    return ids;
  }
  // The threads of the process once the loop has handled the quit.
  std::set<std::string> quit_by(QuitBy by) {
    const std::size_t before = handled();
    if (by == QuitBy::tray) {
      host->post([this] {
        host->click_tray_menu("quit");
        note_threads();
      });
    } else {
      raise(by == QuitBy::sigterm ? SIGTERM : SIGINT);
    }
    EXPECT_TRUE(testing::eventually([&] { return handled() > before; })) << "the loop never got through the quit";
    std::lock_guard lock(mutex);
    return seen.empty() ? std::set<std::string>{} : seen.back();
  }
  void note_threads() {
    std::lock_guard lock(mutex);
    seen.push_back(threads());
  }
  std::size_t handled() {
    std::lock_guard lock(mutex);
    return seen.size();
  }

  std::mutex mutex;
  std::vector<std::set<std::string>> seen;
};

TEST_P(SecondQuit, StartsNothing) {
  host->on_quit_signal([this] {
    quit_app(*app);
    note_threads();
  });
  auto loop = std::async(std::launch::async, [this] { return app->run(nullptr); });
  const std::set<std::string> after_first = quit_by(GetParam().first);
  const std::set<std::string> after_second = quit_by(GetParam().second);
  std::vector<std::string> started;
  std::ranges::set_difference(after_second, after_first, std::back_inserter(started));
  EXPECT_TRUE(started.empty()) << "the second quit started " << started.size() << " threads";
  EXPECT_TRUE(time.advance_until([&] { return loop.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(loop.get(), 0);
  EXPECT_EQ(clipboard.text(), "the user's copy");
}

INSTANTIATE_TEST_SUITE_P(Quits, SecondQuit,
                         ::testing::Values(TwoQuits{QuitBy::sigterm, QuitBy::tray}, TwoQuits{QuitBy::sigterm, QuitBy::sigterm},
                                           TwoQuits{QuitBy::sigint, QuitBy::sigint}, TwoQuits{QuitBy::tray, QuitBy::tray}));

TEST_F(Tray, AFailedWindowCreationIsOnlyLogged) {
  host->fail_window_creation = "no display";
  host->click_tray_menu("open");
  EXPECT_EQ(host->windows.count("main"), 0u);
}

}  // namespace
}  // namespace tirnel::main
