// The record files read at start, usage.json and history.json, when one is too large to be a
// record: refused without reading it, said once in the log, and left where it is.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "settings/history.h"
#include "settings/usage.h"
#include "support/process_log.h"
#include "support/temp_dir.h"

namespace tirnel::settings {
namespace {

using testing::TempDir;

TEST(RecordFiles, AFileTooLargeForARecordIsRefusedLoggedOnceAndKept) {
  struct Case {
    const char* name;
    std::function<bool(const std::filesystem::path&)> reads_empty;
  };
  const Case cases[] = {
      {"usage.json", [](const std::filesystem::path& folder) { return read_usage(folder) == Usage{}; }},
      {"history.json", [](const std::filesystem::path& folder) { return read_history(folder).empty(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // A sparse file stands for one larger than memory.
    constexpr std::uintmax_t terabyte = std::uintmax_t{1} << 40;
    testing::write_file(dir / c.name, "");
    std::filesystem::resize_file(dir / c.name, terabyte);
    testing::LogWatch log;
    EXPECT_TRUE(c.reads_empty(dir.path()));
    const std::string said = std::string("records: ") + c.name + " can't be read, going on without it: " +
                             (dir / c.name).string() + " is too large to read (more than 33554432 bytes).";
    const std::string lines = log.new_lines();
    EXPECT_THAT(lines, ::testing::HasSubstr(said));
    EXPECT_EQ(lines.find(said), lines.rfind(said)) << "said once";
    EXPECT_EQ(std::filesystem::file_size(dir / c.name), terabyte);
  }
}

}  // namespace
}  // namespace tirnel::settings
