// What the pill is sent while the user speaks.

#include <gtest/gtest.h>

#include "pill/pill_update.h"
#include "support/command_app.h"

namespace tirnel::pipeline {
namespace {

TEST(UpdateListeningPill, LevelGoesOutAsItsOwnEventAndTextAsTheListeningState) {
  testing::CommandApp app(false);
  pill::update_listening_pill(app.app(), audio::feedback::Level{0.42f});
  pill::update_listening_pill(app.app(), audio::feedback::Text{"hello wor"});
  pill::update_listening_pill(app.app(), audio::feedback::Text{""});

  const auto& pill = app.host().events_of("pill");
  ASSERT_EQ(pill.size(), 3u);
  EXPECT_EQ(pill[0].first, "level");
  EXPECT_FLOAT_EQ(pill[0].second.get<float>(), 0.42f);
  EXPECT_EQ(pill[1].first, "pill");
  EXPECT_EQ(pill[1].second, (nlohmann::json{{"state", "listening"}, {"text", "hello wor"}}));
  EXPECT_EQ(pill[2].second, (nlohmann::json{{"state", "listening"}, {"text", ""}}));
  EXPECT_TRUE(app.host().events_of("main").empty());
}

}  // namespace
}  // namespace tirnel::pipeline
