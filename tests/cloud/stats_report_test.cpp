#include "cloud/stats_report.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "cloud/device_id.h"
#include "cloud_fixture.h"
#include "json/writer.h"
#include "runtime/channel.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

namespace tirnel::cloud {
namespace {

using peers::ServiceAnswer;
using testing::run_task;

class StatsReport : public CloudTest {
 protected:
  StatsReport()
      : state(folder.path(), settings::default_settings(), settings::Usage{}, settings::History{}, client,
              runtime::unbounded<state::LearnJob>().first) {}

  void count(const std::string& day, std::uint64_t words) {
    auto usage = state.usage.lock();
    (void)settings::record_dictation(*usage, day, settings::DictationTally{"other", words, 2.5, 10, false});
  }
  void report() { run_task(report_stats(state)); }
  std::vector<peers::CloudRequest> reports() const { return peer.requests(); }
  bool usage_written() const { return std::filesystem::exists(folder.path() / "usage.json"); }

  testing::TempDir folder;
  state::AppState state;
};

TEST_F(StatsReport, SignedOutNothingIsSentAndNothingChanges) {
  count("2026-01-02", 5);
  const settings::Usage before = state.usage.copy();
  report();
  EXPECT_TRUE(reports().empty());
  EXPECT_EQ(state.usage.copy(), before);
}

TEST_F(StatsReport, TheFirstReportHoldsEveryDayThenOnlyTheDaysThatChanged) {
  sign_in();
  count("2026-01-02", 5);
  count("2026-01-03", 7);
  report();
  ASSERT_EQ(reports().size(), 1u);
  const peers::CloudRequest first = reports()[0];
  EXPECT_EQ(first.method, "POST");
  EXPECT_EQ(first.target, "/me/stats");
  const nlohmann::json body = nlohmann::json::parse(first.body);
  EXPECT_EQ(body["device"], device_id());
  EXPECT_EQ(body["full"], true);
  EXPECT_EQ(body["totals"], nlohmann::json({{"words", 12}, {"dictations", 2}, {"seconds", 5.0}}));
  const settings::Usage usage = state.usage.copy();
  EXPECT_EQ(body["days"], nlohmann::json({{"2026-01-02", nlohmann::json::parse(tirnel::json::to_text(usage.daily.at("2026-01-02")))},
                                {"2026-01-03", nlohmann::json::parse(tirnel::json::to_text(usage.daily.at("2026-01-03")))}}));
  EXPECT_TRUE(usage_written());
  EXPECT_EQ(settings::read_usage(folder.path()).record, usage);

  report();
  EXPECT_EQ(reports().size(), 1u) << "nothing changed";

  count("2026-01-03", 1);
  {
    auto stored = state.usage.lock();
    stored->unsent.insert("2025-12-31");  // listed, but no counters: not sent
  }
  report();
  ASSERT_EQ(reports().size(), 2u);
  const nlohmann::json second = nlohmann::json::parse(reports()[1].body);
  EXPECT_EQ(second["full"], false);
  ASSERT_EQ(second["days"].size(), 1u);
  EXPECT_EQ(second["days"]["2026-01-03"]["words"], 8);
  EXPECT_EQ(second["totals"]["words"], 13);
}

TEST_F(StatsReport, AFailedReportIsSentAgainWithTheNewDaysAndWritesNothing) {
  sign_in();
  count("2026-01-02", 5);
  peer.answer("/me/stats", ServiceAnswer{500, "oops", "text/plain"});
  report();
  EXPECT_FALSE(usage_written());
  count("2026-01-04", 3);
  peer.answer("/me/stats", ServiceAnswer{});
  report();
  ASSERT_EQ(reports().size(), 2u);
  const nlohmann::json retried = nlohmann::json::parse(reports()[1].body);
  EXPECT_EQ(retried["full"], true);
  EXPECT_EQ(retried["days"].size(), 2u);
  EXPECT_TRUE(usage_written());

  count("2026-01-04", 1);
  peer.answer("/me/stats", ServiceAnswer{.way = ServiceAnswer::Way::drop});
  report();
  count("2026-01-05", 1);
  peer.answer("/me/stats", ServiceAnswer{});
  report();
  const nlohmann::json partial = nlohmann::json::parse(reports().back().body);
  EXPECT_EQ(partial["full"], false);
  EXPECT_EQ(partial["days"].size(), 2u);
  EXPECT_TRUE(partial["days"].contains("2026-01-04"));
  EXPECT_TRUE(partial["days"].contains("2026-01-05"));
}

TEST_F(StatsReport, ANewInstallationSendsOneEmptyFullReport) {
  sign_in();
  report();
  report();
  ASSERT_EQ(reports().size(), 1u);
  const nlohmann::json body = nlohmann::json::parse(reports()[0].body);
  EXPECT_EQ(body["full"], true);
  EXPECT_EQ(body["totals"], nlohmann::json({{"words", 0}, {"dictations", 0}, {"seconds", 0.0}}));
  EXPECT_EQ(body["days"], nlohmann::json::object());
}

}  // namespace
}  // namespace tirnel::cloud
