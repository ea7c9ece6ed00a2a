#include "reader/output_error.h"

#include <gtest/gtest.h>

#include "runtime/log.h"
#include "runtime/virtual_clock.h"
#include "support/temp_dir.h"

namespace tirnel::reader {
namespace {

TEST(ReadAloud, LogsAnOutputError) {
  testing::TempDir dir;
  runtime::VirtualClock clock;
  runtime::ScopedClock use(clock);
  runtime::open_log(dir.path());
  log_output_error("device unplugged");
  EXPECT_EQ(testing::read_file(dir / "tirnel.log"), "00:00:00.000 UTC  reading: output error device unplugged\n");
}

}  // namespace
}  // namespace tirnel::reader
