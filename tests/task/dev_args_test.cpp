// Developer switches of a later launch: "--pill STATE" shows a state on the running
// instance's pill through the pipeline's one channel.

#include "task/dev_args.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/command_app.h"
#include "support/process_log.h"

namespace tirnel::task {
namespace {

using nlohmann::json;

class DevArgs : public ::testing::Test {
 protected:
  std::vector<json> pill_updates() {
    std::vector<json> updates;
    for (const auto& [name, payload] : app.host().windows.at("pill").events) updates.push_back(payload);
    return updates;
  }

  testing::CommandApp app;
};

TEST_F(DevArgs, APillStateIsShownAsItsFirstUpdate) {
  EXPECT_TRUE(run_dev_args(app.app(), {"tirnel", "--pill", "listening"}));
  EXPECT_TRUE(run_dev_args(app.app(), {"tirnel", "--pill", "done"}));
  EXPECT_EQ(pill_updates(), (std::vector<json>{
                                {{"state", "listening"}, {"mode", "dictate"}, {"locked", false}, {"start", true},
                                 {"sounds", false}},
                                {{"state", "done"}, {"instruction", nullptr}, {"milestone", nullptr}},
                            }));
}

TEST_F(DevArgs, AnUnknownStateIsTakenButShowsNothing) {
  testing::LogWatch log;
  EXPECT_TRUE(run_dev_args(app.app(), {"tirnel", "--pill", "dancing"}));
  EXPECT_TRUE(pill_updates().empty());
  EXPECT_THAT(log.new_lines(), ::testing::HasSubstr("dev: no pill state dancing\n"));
}

TEST_F(DevArgs, WithoutASwitchOrItsValueNothingIsTaken) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"tirnel"}, {"tirnel", "--background"}, {"tirnel", "listening", "--pill"}, {"tirnel", "--PILL", "done"}}) {
    EXPECT_FALSE(run_dev_args(app.app(), args)) << args.back();
  }
  EXPECT_TRUE(pill_updates().empty());
}

}  // namespace
}  // namespace tirnel::task
