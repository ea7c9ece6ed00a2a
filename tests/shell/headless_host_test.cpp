// The host without a display, as the program's events reach its windows.

#include <gtest/gtest.h>

#include "main/shell_context.h"
#include "shell/app.h"
#include "shell/headless_host.h"

namespace tirnel::shell {
namespace {

TEST(HeadlessHost, AnEventWithBrokenUtf8ArrivesWithReplacementCharacters) {
  auto fake = std::make_unique<HeadlessHost>();
  HeadlessHost& host = *fake;
  App app(main::build_shell_context(), std::move(fake), [](App&, Invocation call) { call.reply(true, nullptr); });
  ASSERT_TRUE(app.create_window(WindowConfig{.label = "main", .page = "index.html"}));
  const nlohmann::ordered_json payload = {{"text", "caf\xe9 \xc3\xa9"}, {"words", 2}};
  ASSERT_TRUE(app.emit_to("main", "history-item", payload));
  const HeadlessWindowState& main = host.windows.at("main");
  ASSERT_EQ(main.event_texts.size(), 1u);
  EXPECT_EQ(main.event_texts[0].second, "{\"text\":\"caf\xef\xbf\xbd \xc3\xa9\",\"words\":2}");
  EXPECT_EQ(host.events_of("main")[0].second, nlohmann::json({{"text", "caf\xef\xbf\xbd \xc3\xa9"}, {"words", 2}}));
}

}  // namespace
}  // namespace tirnel::shell
