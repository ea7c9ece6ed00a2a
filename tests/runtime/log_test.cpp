#include "runtime/log.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <functional>
#include <future>

#include <thread>
#include <vector>

#include "runtime/virtual_clock.h"
#include "support/temp_dir.h"

namespace tirnel::runtime {
namespace {

using namespace std::chrono;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

runtime::WallTime utc(int hours, int minutes, int seconds, int millis) {
  // Some day well after the epoch; only the time of day shows in the stamp.
  return runtime::WallTime(sys_days(year{2026} / 3 / 14)) + hours * 1h + minutes * 1min +
         seconds * 1s + milliseconds(millis);
}

TEST(LogLine, StampsTheTimeOfDayInUtc) {
  struct Case {
    runtime::WallTime at;
    const char* line;
  };
  const Case cases[] = {
      {utc(14, 3, 7, 45), "14:03:07.045 UTC  notes: saved\n"},
      {utc(23, 59, 59, 999), "23:59:59.999 UTC  notes: saved\n"},
      {utc(23, 59, 59, 999) + 1ms, "00:00:00.000 UTC  notes: saved\n"},
      {runtime::WallTime(-5s), "00:00:00.000 UTC  notes: saved\n"},
      {runtime::WallTime(999'999ns), "00:00:00.000 UTC  notes: saved\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_log_line(c.at, "notes: saved"), c.line);
}

TEST(LogLine, EscapesControlCharactersAndKeepsTheRest) {
  const std::pair<std::string, std::string> cases[] = {
      {"\"quoted\" {} \\ caf\u00e9 \u2028", "\"quoted\" {} \\ caf\u00e9 \u2028"},
      {"two\nlines\r\tend", "two\\nlines\\r\\tend"},
      {"paste \x1b[201~ bell\x07 del\x7f", "paste \\x1b[201~ bell\\x07 del\\x7f"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"c1 \u009b31m \u0085", "c1 \\u009b31m \\u0085"},
      {"cut \xc2", "cut \xc2"},
  };
  for (const auto& [message, written] : cases) {
    EXPECT_EQ(format_log_line(utc(1, 2, 3, 4), message), "01:02:03.004 UTC  " + written + "\n") << written;
  }
}

TEST(LogFile, TrimsOnlyAFileLargerThanAMillionBytes) {
  for (std::size_t size : {std::size_t{1'000'000}, std::size_t{1'000'001}}) {
    TempDir dir;
    write_file(dir / "tirnel.log", std::string(size, 'x'));
    LogFile(dir.path()).write("line\n");
    auto expected = size == 1'000'000 ? std::string(size, 'x') + "line\n" : std::string("line\n");
    EXPECT_EQ(read_file(dir / "tirnel.log"), expected) << size;
  }
}

TEST(LogFile, ANewLogIsTheUsersAlone) {
  TempDir dir;
  LogFile(dir.path()).write("line\n");
  EXPECT_EQ(std::filesystem::status(dir / "tirnel.log").permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(LogFile, OpeningInAMissingFolderLeavesNoLog) {
  TempDir dir;
  LogFile file(dir / "missing");
  EXPECT_FALSE(file.is_open());
  file.write("dropped\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST(LogFile, ConcurrentWritersGiveWholeLines) {
  TempDir dir;
  LogFile file(dir.path());
  constexpr int kThreads = 8, kLines = 500;
  const std::string line = std::string(300, 'a') + "\n";
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      std::string own = std::string(300, static_cast<char>('a' + t)) + "\n";
      for (int i = 0; i < kLines; ++i) file.write(own);
    });
  }
  for (auto& writer : writers) writer.join();
  std::string content = read_file(dir / "tirnel.log");
  ASSERT_EQ(content.size(), kThreads * kLines * line.size());
  for (std::size_t at = 0; at < content.size(); at += line.size()) {
    ASSERT_EQ(content.substr(at, 300), std::string(300, content[at])) << at;
    ASSERT_EQ(content[at + 300], '\n');
  }
}

// The process log is one slot for the life of the process, so its whole story is one test.
// Each sleep moves the clock on by its length at once, so that a bounded wait ends in no time.
class SleeplessClock final : public Clock {
 public:
  WallTime wall_now() const override { return inner_.wall_now(); }
  SteadyTime steady_now() const override { return inner_.steady_now(); }
  void sleep_for(Duration duration) override { inner_.advance(duration); }
  TimerId schedule_after(Duration duration, std::function<void()> fire) override {
    return inner_.schedule_after(duration, std::move(fire));
  }
  bool cancel(TimerId id) override { return inner_.cancel(id); }

 private:
  VirtualClock inner_;
};

// Another process that holds the log's lock delays a line by a bound only, and the lines after
// it not at all while it keeps holding it; every line is written.
TEST(LogFile, ALockHeldElsewhereDelaysALineWithinABoundAndTheLineIsWritten) {
  SleeplessClock clock;
  ScopedClock scoped(clock);
  TempDir dir;
  write_file(dir / "tirnel.log", "");
  const int holder = ::open((dir / "tirnel.log").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  LogFile log(dir.path());
  const SteadyTime before = clock.steady_now();
  auto written = std::async(std::launch::async, [&] {
    log.write("first\n");
    const SteadyTime after_first = clock.steady_now();
    log.write("second\n");
    return std::pair(after_first - before, clock.steady_now() - after_first);
  });
  const bool in_time = written.wait_for(10s) == std::future_status::ready;
  ::flock(holder, LOCK_UN);  // lets a write that waits without a bound go on
  ::close(holder);
  ASSERT_TRUE(in_time) << "a line waited for the lock without a bound";
  const auto [first_wait, second_wait] = written.get();
  EXPECT_GT(first_wait, 0ms);
  EXPECT_LE(first_wait, 1s);
  EXPECT_EQ(second_wait, 0ms);
  EXPECT_EQ(read_file(dir / "tirnel.log"), "first\nsecond\n");
}

TEST(ProcessLog, DropsLinesUntilOpenedAndKeepsTheFirstFile) {
  TempDir first, second;
  runtime::VirtualClock clock(utc(9, 30, 0, 250));
  runtime::ScopedClock use(clock);

  log("before open");
  open_log(first / "missing");  // fails: still no log
  log("after failed open");
  open_log(first.path());
  log("kept\nsecond line");
  open_log(second.path());  // already open: ignored
  clock.advance(1500ms);
  log("later");

  EXPECT_EQ(read_file(first / "tirnel.log"),
            "09:30:00.250 UTC  kept\\nsecond line\n09:30:01.750 UTC  later\n");
  EXPECT_FALSE(std::filesystem::exists(second / "tirnel.log"));
}

}  // namespace
}  // namespace tirnel::runtime
