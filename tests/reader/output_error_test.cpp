#include "reader/output_error.h"

#include <gtest/gtest.h>

#include "runtime/virtual_clock.h"
#include "support/process_log.h"

namespace tirnel::reader {
namespace {

TEST(ReadAloud, LogsAnOutputError) {
  runtime::VirtualClock clock;
  runtime::ScopedClock use(clock);
  const testing::LogWatch log;
  log_output_error("device unplugged");
  EXPECT_EQ(log.new_lines(), "00:00:00.000 UTC  reading: output error device unplugged\n");
}

}  // namespace
}  // namespace tirnel::reader
