// The GTK host with real WebKit windows: pages served under the application's origin
// with the content security policy, command calls and their answers, events, and the
// calling window told by the webview that sent the call. One host and one run for the
// group, since every webview costs about a second and a few hundred megabytes.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <map>
#include <vector>

#include <fmt/format.h>

#include "main/shell_context.h"
#include "platform_linux/gtk_host.h"
#include "shell/app.h"
#include "support/page_assets.h"

namespace tirnel::platform_linux {
namespace {


// {peer}: the address of a local listener that must never see a request.
constexpr const char* page_html = R"(<!doctype html>
<html data-peer="{peer}"><head><meta charset="utf-8"><link rel="stylesheet" href="page.css"></head>
<body><h1>Bridge</h1>
<script>window.__TIRNEL__.core.invoke('test_report', { what: 'inline script ran' });</script>
<script src="page.js"></script>
</body></html>
)";

constexpr const char* page_js = R"('use strict';
const bridge = window.__TIRNEL__;
const report = (what, detail) =>
  bridge.core.invoke('test_report', { what, detail: detail === undefined ? null : detail });
if (location.search === '?first') {
  // Leaves with a call unanswered; the next page numbers its calls from 1 again.
  localStorage.setItem('left-by-first', 'yes');
  bridge.core.invoke('test_slow', {});
  report('left a call').then(() => location.replace('page.html?again'));
} else {
bridge.event.listen('ping', (event) => report('pinged', event.payload));
bridge.event.listen('early', (event) => report('early', event.payload));
bridge.core.invoke('test_hello', { from: 'page' })
  .then((answer) => report('hello answered', answer))
  .then(() => bridge.core.invoke('test_main_only', {}).then(
    (value) => report('main only answered', value),
    (error) => report('main only refused', error)))
  .then(() => {
    // A call that names another window than its own.
    window.webkit.messageHandlers.tirnel.postMessage(
      JSON.stringify({ id: 1000, command: 'test_main_only', window: 'main', args: {} }));
    return fetch(document.documentElement.dataset.peer).then(() => 'fetched', () => 'refused');
  })
  .then((outcome) => report('network', outcome))
  .then(() => {
    // Neither a new window nor another page may show anything but the application's own.
    window.open(document.documentElement.dataset.peer, '_blank');
    location.assign(document.documentElement.dataset.peer);
  })
  .then(() => {
    try {
      return report('storage', Object.keys(localStorage).sort());
    } catch (error) {
      return report('storage', String(error));
    }
  })
  .then(() => report('ready'));
}
)";

constexpr std::array<std::string_view, 2> both{"main", "pill"};
constexpr shell::Grant test_grants[] = {
    {"test_hello", both},
    {"test_report", both},
    {"test_slow", {"main", ""}},
    {"test_main_only", {"main", ""}},
};
const shell::PermissionTable test_permissions{test_grants};

constexpr std::array<shell::WindowConfig, 2> test_windows{{
    {.label = "main", .page = "page.html?first", .title = "Bridge main", .create_at_start = true, .size = {400, 300}},
    {.label = "pill",
     .page = "page.html",
     .title = "Bridge pill",
     .create_at_start = true,
     .focused = false,
     .size = {320, 100},
     .resizable = false,
     .decorations = false,
     .transparent = true,
     .always_on_top = true,
     .skip_taskbar = true},
}};

struct Call {
  std::string window;
  std::string origin;
  std::string command;
  nlohmann::json args;
};

const nlohmann::json ping_payload = {{"text", "line\u2028break \u00e9 </script>"}, {"n", 1}};

class WebBridge : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    listener_ = listen_on_loopback();
    std::string page = page_html;
    page.replace(page.find("{peer}"), 6, fmt::format("http://127.0.0.1:{}/", port_of(listener_)));
    assets_ = new testing::PageAssets({{"/page.html", page},
                                       {"/page.js", page_js},
                                       {"/page.css", "body { background: #5b4cf0; color: white; }"}});
    auto host = make_gtk_host();
    ASSERT_NE(host, nullptr) << "no display";
    shell::Context context = main::build_shell_context();
    context.windows = test_windows;
    context.assets = &assets_->table();
    context.permissions = &test_permissions;
    app_ = new shell::App(std::move(context), std::move(host), handle);
    // A safety net only: the run ends as soon as both pages have reported.
    g_timeout_add_seconds(60, [](gpointer) -> gboolean {
      timed_out_ = true;
      app_->exit(1);
      return G_SOURCE_REMOVE;
    }, nullptr);
    // Sent while the pages are still loading.
    exit_code_ = app_->run([](shell::App& app) { return app.emit_to("pill", "early", {{"sent", "before load"}}); });
  }
  static void TearDownTestSuite() {
    close(listener_);
    delete app_;
    delete assets_;
  }

  static void handle(shell::App& app, shell::Invocation call) {
    calls_.push_back({call.window, call.origin, call.command, call.args});
    if (call.command == "test_slow") {
      slow_answer_ = std::move(call.reply);
      return;
    }
    if (call.command == "test_hello") {
      // Late: the page that asked has gone.
      if (slow_answer_ && call.window == "main") std::exchange(slow_answer_, nullptr)(true, "stale");
      return call.reply(true, {{"n", 7}});
    }
    if (call.command == "test_main_only") return call.reply(true, "done");
    const std::string what = call.args.value("what", "");
    reports_[call.window][what] = call.args.value("detail", nlohmann::json());
    call.reply(true, nullptr);
    if (what == "ready" && reports_["main"].contains("ready") && reports_["pill"].contains("ready")) {
      (void)app.emit_to("main", "ping", ping_payload);
    }
    if (reports_["main"].contains("pinged") && reports_["pill"].contains("early")) app.exit(0);
  }

  static std::vector<Call> calls_for(std::string_view command) {
    std::vector<Call> found;
    for (const Call& call : calls_) {
      if (call.command == command) found.push_back(call);
    }
    return found;
  }

  static int listen_on_loopback() {
    int socket_fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(socket_fd, 4);
    return socket_fd;
  }
  static int port_of(int socket_fd) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    getsockname(socket_fd, reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
  }

  static inline int listener_ = -1;
  static inline testing::PageAssets* assets_ = nullptr;
  static inline shell::App* app_ = nullptr;
  static inline int exit_code_ = -1;
  static inline bool timed_out_ = false;
  static inline std::vector<Call> calls_;
  static inline std::function<void(bool, nlohmann::json)> slow_answer_;
  static inline std::map<std::string, std::map<std::string, nlohmann::json>> reports_;
};

TEST_F(WebBridge, BothPagesLoadAndTheEventCompletesTheRun) {
  EXPECT_FALSE(timed_out_);
  EXPECT_EQ(exit_code_, 0);
}

TEST_F(WebBridge, CallsNameTheWindowOfTheirWebviewAndTheApplicationsOrigin) {
  std::map<std::string, Call> hello;
  for (const Call& call : calls_for("test_hello")) hello[call.window] = call;
  ASSERT_EQ(hello.size(), 2u);
  for (const char* window : {"main", "pill"}) {
    EXPECT_EQ(hello[window].origin, "tirnel://localhost") << window;
    EXPECT_EQ(hello[window].args, nlohmann::json({{"from", "page"}})) << window;
    EXPECT_EQ(reports_[window]["hello answered"], nlohmann::json({{"n", 7}})) << window;
  }
}

TEST_F(WebBridge, AnAnswerForAPageThatHasGoneDoesNotReachTheNextOne) {
  ASSERT_EQ(calls_for("test_slow").size(), 1u);
  EXPECT_EQ(slow_answer_, nullptr);
  EXPECT_EQ(reports_["main"]["hello answered"], nlohmann::json({{"n", 7}}));
}

TEST_F(WebBridge, AWindowWithoutTheGrantIsRefusedWhateverTheCallClaims) {
  EXPECT_EQ(reports_["main"]["main only answered"], "done");
  EXPECT_EQ(reports_["pill"]["main only refused"], "Command test_main_only not allowed by ACL");
  for (const Call& call : calls_for("test_main_only")) EXPECT_EQ(call.window, "main");
}

TEST_F(WebBridge, EventsReachOnlyTheirWindowWithThePayloadIntact) {
  EXPECT_EQ(reports_["main"]["pinged"], ping_payload);
  EXPECT_FALSE(reports_["pill"].contains("pinged"));
}

// The interface keeps its language and other page state there.
TEST_F(WebBridge, LocalStorageWorksUnderTheApplicationsOriginAndOutlivesAPage) {
  EXPECT_EQ(reports_["main"]["storage"], nlohmann::json::array({"left-by-first"}));
  EXPECT_TRUE(reports_["pill"]["storage"].is_array()) << reports_["pill"]["storage"];
}

TEST_F(WebBridge, AnEventSentWhileThePageLoadsWaitsForIt) {
  EXPECT_EQ(reports_["pill"]["early"], nlohmann::json({{"sent", "before load"}}));
  EXPECT_FALSE(reports_["main"].contains("early"));
}

// The pages also try to fetch from a local server and to open its address in a new
// window and in place of themselves.
TEST_F(WebBridge, PagesRunNoInlineScriptAndReachNothingOutsideTheirOrigin) {
  for (const char* window : {"main", "pill"}) {
    EXPECT_FALSE(reports_[window].contains("inline script ran")) << window;
    EXPECT_EQ(reports_[window]["network"], "refused") << window;
  }
  const int connection = accept(listener_, nullptr, nullptr);
  EXPECT_LT(connection, 0) << "a page reached a local server";
  if (connection >= 0) close(connection);
}

}  // namespace
}  // namespace tirnel::platform_linux
