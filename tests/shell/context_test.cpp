// The shell context and the windows created from it.

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "main/shell_context.h"
#include "shell/app.h"
#include "shell/headless_host.h"

namespace tirnel::shell {
namespace {

TEST(ShellContext, IdentityAndPackage) {
  Context context = main::build_shell_context();
  EXPECT_EQ(context.identity.product_name, "Tirnel");
  EXPECT_EQ(context.identity.version, "0.2.31");
  EXPECT_EQ(context.identity.identifier, "app.tirnel.desktop");
  EXPECT_EQ(context.package.name, "Tirnel");
  EXPECT_EQ(context.package.version, (SemVer{0, 2, 31}));
}

// The logo drawn at 32 x 32: a rounded square from pink at the top left to violet at the
// bottom right, transparent outside its corners, crossed by the white stroke of the mark.
TEST(ShellContext, DefaultIconIsTheLogoMark) {
  Context context = main::build_shell_context();
  const Icon& icon = context.default_icon;
  ASSERT_EQ(icon.width, 32);
  ASSERT_EQ(icon.height, 32);
  ASSERT_EQ(icon.rgba.size(), 4096u);
  const auto pixel = [&](int x, int y) { return icon.rgba.subspan(static_cast<std::size_t>((y * 32 + x) * 4), 4); };
  for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}}) EXPECT_EQ(pixel(x, y)[3], 0) << x << "," << y;
  const auto pink = pixel(4, 4);
  const auto violet = pixel(27, 27);
  EXPECT_EQ(pink[3], 255);
  EXPECT_EQ(violet[3], 255);
  EXPECT_GT(pink[0], pink[2]) << "more red than blue at the top left";
  EXPECT_GT(violet[2], violet[0]) << "more blue than red at the bottom right";
  // The stroke from the mark's top left down to its tip passes through (16, 12).
  const auto stroke = pixel(16, 12);
  EXPECT_GT(std::min({stroke[0], stroke[1], stroke[2]}), 230);
}

TEST(ShellContext, WindowsAreFoundByExactLabel) {
  Context context = main::build_shell_context();
  ASSERT_EQ(context.windows.size(), 2u);
  EXPECT_EQ(context.windows[0].label, "main");
  EXPECT_EQ(context.windows[1].label, "pill");
  ASSERT_NE(context.window("main"), nullptr);
  EXPECT_EQ(context.window("main")->page, "index.html");
  EXPECT_EQ(context.window("pill")->page, "pill.html");
  for (std::string label : {"Main", "PILL", "main ", "", "other"}) EXPECT_EQ(context.window(label), nullptr) << label;
}

TEST(ShellContext, MainWindowEntry) {
  const WindowConfig& main = *main::build_shell_context().window("main");
  EXPECT_FALSE(main.create_at_start);
  EXPECT_FALSE(main.visible);
  EXPECT_TRUE(main.focused);
  EXPECT_EQ(main.size, (LogicalSize{940, 660}));
  EXPECT_EQ(main.min_size, (LogicalSize{780, 540}));
  EXPECT_TRUE(main.centered && main.resizable && main.decorations && main.shadow);
  EXPECT_FALSE(main.transparent || main.always_on_top || main.skip_taskbar);
  EXPECT_EQ(main.theme, FrameTheme::dark);
}

TEST(ShellContext, PillWindowEntry) {
  const WindowConfig& pill = *main::build_shell_context().window("pill");
  EXPECT_TRUE(pill.create_at_start && pill.visible);
  EXPECT_FALSE(pill.focused);
  EXPECT_EQ(pill.size, (LogicalSize{640, 120}));
  EXPECT_FALSE(pill.min_size.has_value());
  EXPECT_TRUE(pill.transparent && pill.always_on_top && pill.skip_taskbar);
  EXPECT_FALSE(pill.decorations || pill.shadow || pill.resizable || pill.centered);
  EXPECT_EQ(pill.browser_args,
            "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --autoplay-policy=no-user-gesture-required");
}

TEST(ShellContext, PolicyHasItsFiveDirectivesInOrder) {
  std::string_view policy = main::build_shell_context().content_security_policy;
  std::vector<std::string> directives;
  for (std::size_t at = 0; at <= policy.size();) {
    std::size_t end = policy.find("; ", at);
    directives.emplace_back(policy.substr(at, end - at));
    if (end == std::string_view::npos) break;
    at = end + 2;
  }
  ASSERT_EQ(directives.size(), 5u);
  EXPECT_EQ(directives[0], "default-src 'self'");
  EXPECT_TRUE(directives[1].starts_with("connect-src ipc: "));
  EXPECT_EQ(directives[2], "img-src 'self' data:");
  EXPECT_EQ(directives[3], "style-src 'self' 'unsafe-inline'");
  EXPECT_EQ(directives[4], "script-src 'self'");
}

TEST(ShellContext, WithoutUpdateSettingsThereIsNoUpdaterEntry) {
  Context context = main::build_shell_context();
  EXPECT_EQ(context.plugin("updater"), nullptr);
  EXPECT_EQ(context.plugin("other"), nullptr);
  context.plugins["updater"] = {{"pubkey", "k"}};
  ASSERT_NE(context.plugin("updater"), nullptr);
  EXPECT_EQ((*context.plugin("updater"))["pubkey"], "k");
}

TEST(SemVer, Parsing) {
  struct Case {
    std::string text;
    std::optional<SemVer> version;
  };
  for (const Case& c : std::vector<Case>{{"0.2.31", SemVer{0, 2, 31}},
                                         {"10.0.0", SemVer{10, 0, 0}},
                                         {"1.2", std::nullopt},
                                         {"1.2.3.4", std::nullopt},
                                         {"01.2.3", std::nullopt},
                                         {"1.02.3", std::nullopt},
                                         {"1.2.x", std::nullopt},
                                         {"", std::nullopt},
                                         {"-1.2.3", std::nullopt}}) {
    auto parsed = parse_semver(c.text);
    EXPECT_EQ(parsed.ok(), c.version.has_value()) << c.text;
    if (parsed && c.version) {
      EXPECT_EQ(*parsed, *c.version) << c.text;
    }
  }
}

TEST(ShellStart, OnlyThePillIsCreatedAtStartAndMainWindowsScaleWithTheMonitor) {
  auto fake = std::make_unique<HeadlessHost>();
  HeadlessHost& host = *fake;
  host.monitor = Monitor{{0, 0}, {2880, 1620}, 1.5};
  App app(main::build_shell_context(), std::move(fake), nullptr);
  bool setup_ran = false;
  host.post([&] { app.exit(0); });
  EXPECT_EQ(app.run([&](App& running) {
    setup_ran = true;
    EXPECT_NE(running.window("pill"), nullptr);
    EXPECT_EQ(running.window("main"), nullptr);
    return Status();
  }), 0);
  EXPECT_TRUE(setup_ran);
  ASSERT_EQ(host.windows.count("pill"), 1u);
  EXPECT_EQ(host.windows.count("main"), 0u);
  EXPECT_TRUE(host.windows.at("pill").visible);
  EXPECT_FALSE(host.windows.at("pill").focused);
  EXPECT_EQ(*app.window("pill")->inner_size(), (PhysicalSize{960, 180}));

  auto main = app.create_window(*app.context().window("main"));
  ASSERT_TRUE(main);
  EXPECT_FALSE(host.windows.at("main").visible) << "hidden until shown";
  EXPECT_EQ(*(*main)->inner_size(), (PhysicalSize{1410, 990}));
  EXPECT_FALSE(app.create_window(*app.context().window("main"))) << "one window per label";
}

TEST(ShellStart, AFailingSetupStepIsFatal) {
  auto fake = std::make_unique<HeadlessHost>();
  App app(main::build_shell_context(), std::move(fake), nullptr);
  ::testing::internal::CaptureStderr();
  int code = app.run([](App&) { return Status(runtime::fail(std::string("no tray"))); });
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Failed to setup app: no tray\n");
  EXPECT_EQ(code, 101);
}

TEST(ShellEvents, EventsGoToTheNamedWindowOnly) {
  auto fake = std::make_unique<HeadlessHost>();
  HeadlessHost& host = *fake;
  App app(main::build_shell_context(), std::move(fake), nullptr);
  ASSERT_TRUE(app.create_window(*app.context().window("pill")));
  ASSERT_TRUE(app.create_window(*app.context().window("main")));
  ASSERT_TRUE(app.emit_to("pill", "pill", {{"state", "listening"}}));
  ASSERT_TRUE(app.emit_to("main", "history-item", nullptr));
  EXPECT_FALSE(app.emit_to("Pill", "pill", nullptr));
  ASSERT_EQ(host.events_of("pill").size(), 1u);
  EXPECT_EQ(host.events_of("pill")[0].first, "pill");
  EXPECT_EQ(host.events_of("pill")[0].second, nlohmann::json({{"state", "listening"}}));
  ASSERT_EQ(host.events_of("main").size(), 1u);
  EXPECT_EQ(host.events_of("main")[0].first, "history-item");
}

TEST(ShellLoop, RestartEndsTheLoopAndAsksForANewProcess) {
  auto fake = std::make_unique<HeadlessHost>();
  HeadlessHost& host = *fake;
  App app(main::build_shell_context(), std::move(fake), nullptr);
  host.post([&] { app.restart(); });
  host.post([] { FAIL() << "nothing runs after a restart"; });
  EXPECT_EQ(app.run(nullptr), 0);
  EXPECT_TRUE(app.restart_requested());
}

struct Counter {
  int value = 0;
};

TEST(ShellState, OneValuePerTypeRegisteredOnce) {
  App app(main::build_shell_context(), std::make_unique<HeadlessHost>(), nullptr);
  EXPECT_EQ(app.state<Counter>(), nullptr);
  auto first = std::make_shared<Counter>(Counter{1});
  app.manage(first);
  app.manage(std::make_shared<Counter>(Counter{2}));
  ASSERT_NE(app.state<Counter>(), nullptr);
  EXPECT_EQ(app.state<Counter>()->value, 1);
  EXPECT_EQ(app.state<int>(), nullptr);
}

}  // namespace
}  // namespace tirnel::shell
