// The command bridge: who may call what, the exact refusal texts, and that a refused call
// never reaches the dispatcher.

#include <gtest/gtest.h>

#include <set>

#include "main/command_list.h"
#include "main/shell_context.h"
#include "shell/app.h"
#include "shell/headless_host.h"

namespace tirnel::shell {
namespace {

enum Windows { main_only, pill_only, both };

// Written from the window permissions the interface needs, independently of the table.
const std::vector<std::pair<std::string, Windows>> expected_commands = {
    {"accessibility_status", main_only}, {"bring_to_front", main_only},     {"delete_history", main_only},
    {"get_state", main_only},            {"install_update", main_only},     {"local_remove", main_only},
    {"microphone_status", main_only},    {"open_accessibility", main_only}, {"request_microphone", main_only},
    {"reset_shortcuts", main_only},      {"reset_usage", main_only},        {"save_settings", main_only},
    {"set_launch_at_login", main_only},  {"set_shortcut", main_only},       {"capture_shortcut", main_only},
    {"list_mics", main_only},            {"window_key", main_only},         {"cloud_account", main_only},
    {"cloud_logout", main_only},         {"cloud_poll_login", main_only},   {"cloud_start_login", main_only},
    {"cloud_submit_code", main_only},    {"workspace_request", main_only},  {"workspace_select", main_only},
    {"local_download", main_only},       {"meeting_pending", main_only},    {"notes_ask", main_only},
    {"notes_delete", main_only},         {"notes_export", main_only},       {"notes_export_all", main_only},
    {"notes_followup", main_only},       {"notes_get", main_only},          {"notes_import", main_only},
    {"notes_import_stop", main_only},    {"notes_keep", main_only},         {"notes_list", main_only},
    {"notes_rewrite", main_only},        {"notes_share", main_only},        {"notes_start", main_only},
    {"notes_status", main_only},         {"notes_stop", main_only},         {"notes_sync", main_only},
    {"notes_unshare", main_only},        {"calendar_add", main_only},       {"calendar_connect", main_only},
    {"calendar_connect_icloud", main_only}, {"calendar_disconnect", main_only}, {"calendar_open", main_only},
    {"calendar_status", main_only},      {"calendar_upcoming", main_only},  {"mcp_connect_claude", main_only},
    {"mcp_setup", main_only},
    {"dictation_discard", pill_only},    {"dictation_retry", pill_only},    {"reminder_showing", pill_only},
    {"event_add", pill_only},            {"event_dismiss", pill_only},      {"read_pause", pill_only},
    {"read_stop", pill_only},            {"reminder_remove", pill_only},    {"task_confirm", pill_only},
    {"task_stop", pill_only},            {"pill_drawn", pill_only},
    {"quick_action", both},              {"undo_learned", both},            {"remove_style_rule", both},
    {"meeting_take", both},              {"meeting_dismiss", both},
};

class CommandBridge : public ::testing::Test {
 protected:
  CommandBridge() {
    auto fake = std::make_unique<HeadlessHost>();
    host = fake.get();
    app = std::make_unique<App>(main::build_shell_context(), std::move(fake), [this](App&, Invocation call) {
      dispatched.push_back(call.command);
      call.reply(true, {{"ran", call.command}});
    });
  }

  HeadlessHost* host;
  std::unique_ptr<App> app;
  std::vector<std::string> dispatched;
};

TEST_F(CommandBridge, EveryCommandIsAllowedExactlyForItsWindows) {
  for (const auto& [command, windows] : expected_commands) {
    for (std::string window : {"main", "pill"}) {
      bool granted = windows == both || (windows == main_only) == (window == "main");
      dispatched.clear();
      auto answer = host->invoke(window, command, {{"x", 1}});
      ASSERT_TRUE(answer.has_value()) << command;
      if (granted) {
        EXPECT_TRUE(answer->resolved) << window << " " << command;
        EXPECT_EQ(answer->value, nlohmann::json({{"ran", command}}));
        EXPECT_EQ(dispatched, std::vector<std::string>{command});
      } else {
        EXPECT_FALSE(answer->resolved) << window << " " << command;
        EXPECT_EQ(answer->value, "Command " + command + " not allowed by ACL");
        EXPECT_TRUE(dispatched.empty()) << window << " " << command;
      }
    }
  }
}

// The program's grants come from its command entries, the shell's core ones from the shell.
TEST_F(CommandBridge, GrantsHoldNoProgramCommandBeyondTheInterfaceOnes) {
  std::set<std::string> expected;
  for (const auto& entry : expected_commands) expected.insert(entry.first);
  std::set<std::string> core;
  for (const Grant& grant : core_grants()) core.insert(std::string(grant.command));
  for (const Grant& grant : main::permission_table().grants) {
    std::string name(grant.command);
    EXPECT_TRUE(expected.count(name) == 1 || core.count(name) == 1) << name;
  }
  EXPECT_EQ(main::permission_table().grants.size(), expected_commands.size() + core.size());
  EXPECT_EQ(core.size(), 92u);
}

TEST_F(CommandBridge, NamesThatMatchNoGrantAreRefusedBeforeTheDispatcher) {
  for (std::string name : {"Get_State", "GET_STATE", "get_state ", "no_such_command", "", "connect_key",
                           "open_link", "save_providers", "remove_key"}) {
    auto answer = host->invoke("main", name);
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->resolved) << name;
    EXPECT_EQ(answer->value, "Command " + name + " not allowed by ACL");
  }
  EXPECT_TRUE(dispatched.empty());
}

TEST_F(CommandBridge, CallsFromAnotherOriginOrUnknownWindowAreRefused) {
  for (auto [window, origin] : std::vector<std::pair<std::string, std::string>>{
           {"main", "https://example.com"}, {"main", "tirnel://localhost.evil"}, {"main", ""},
           {"Main", std::string(app_origin)}, {"other", std::string(app_origin)}, {"", std::string(app_origin)}}) {
    auto answer = host->invoke(window, "quick_action", nlohmann::json::object(), origin);
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->resolved) << window << " " << origin;
    EXPECT_EQ(answer->value, "Command quick_action not allowed by ACL");
  }
  EXPECT_TRUE(dispatched.empty());
}

TEST_F(CommandBridge, ArgumentsReachTheDispatcherUnchanged) {
  nlohmann::json seen;
  auto fake = std::make_unique<HeadlessHost>();
  HeadlessHost& other_host = *fake;
  App other(main::build_shell_context(), std::move(fake), [&](App&, Invocation call) {
    seen = call.args;
    call.reply(false, "Something went wrong. Try again.");
  });
  nlohmann::json args = {{"loginId", "abc"}, {"nested", {1, 2, 3}}};
  auto answer = other_host.invoke("main", "cloud_poll_login", args);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(seen, args);
  EXPECT_FALSE(answer->resolved);
  EXPECT_EQ(answer->value, "Something went wrong. Try again.");
}

TEST(CommandBridgeWithoutDispatcher, AllowedCommandsAreNotFound) {
  auto fake = std::make_unique<HeadlessHost>();
  HeadlessHost& host = *fake;
  App app(main::build_shell_context(), std::move(fake), nullptr);
  auto allowed = host.invoke("main", "get_state");
  ASSERT_TRUE(allowed.has_value());
  EXPECT_FALSE(allowed->resolved);
  EXPECT_EQ(allowed->value, "Command get_state not found");
  auto refused = host.invoke("pill", "get_state");
  EXPECT_EQ(refused->value, "Command get_state not allowed by ACL");
}

TEST_F(CommandBridge, PagesMayListenAndReadTheirSizeButNotMoveOrCloseTheirWindow) {
  ASSERT_TRUE(app->create_window(*app->context().window("pill")));
  for (std::string window : {"main", "pill"}) {
    auto listen = host->invoke(window, "shell.event.listen", {{"event", "pill"}});
    EXPECT_TRUE(listen->resolved) << window;
  }
  auto size = host->invoke("pill", "shell.window.inner_size");
  ASSERT_TRUE(size->resolved);
  EXPECT_EQ(size->value, nlohmann::json({{"height", 120}, {"width", 640}}));
  for (std::string operation : {"shell.window.close", "shell.window.set_position", "shell.window.set_size",
                                "shell.window.hide", "shell.webview.create", "shell.window.create",
                                "shell.opener.open_url", "shell.autostart.enable", "shell.dialog.open"}) {
    auto answer = host->invoke("pill", operation);
    EXPECT_FALSE(answer->resolved) << operation;
    EXPECT_EQ(answer->value, "Command " + operation + " not allowed by ACL");
  }
  EXPECT_TRUE(dispatched.empty());
}

}  // namespace
}  // namespace tirnel::shell
