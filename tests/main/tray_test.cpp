// The tray icon and its menu, and the setup step that creates them, on the in-memory host.

#include <gtest/gtest.h>
#include <signal.h>

#include <future>

#include "main/shell_context.h"
#include "main/tray.h"
#include "paste/clipboard_paste.h"
#include "paste/paste_clock.h"
#include "platform_fake/fake_clipboard.h"
#include "platform_fake/fake_key_injection.h"
#include "shell/app.h"
#include "shell/headless_host.h"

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

TEST_F(Tray, AFailedWindowCreationIsOnlyLogged) {
  host->fail_window_creation = "no display";
  host->click_tray_menu("open");
  EXPECT_EQ(host->windows.count("main"), 0u);
}

}  // namespace
}  // namespace tirnel::main
