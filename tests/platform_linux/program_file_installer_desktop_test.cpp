// Installing an update on Linux: the program file replaced in one step.

#include "platform_linux/program_file_installer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tirnel::platform_linux {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

const std::string old_program = "\x7f" "ELF old program";
const std::string new_program = "\x7f" "ELF new program, a little longer";

TEST(ProgramFileInstaller, ReplacesTheProgramWhileTheRunningOneKeepsItsFile) {
  TempDir folder;
  const fs::path program = folder / "tirnel";
  write_file(program, old_program);
  fs::permissions(program, fs::perms::owner_all);
  // Stands for the running process, which holds its program file open.
  const int running = ::open(program.c_str(), O_RDONLY);
  ASSERT_GE(running, 0);

  ASSERT_TRUE(ProgramFileInstaller(program).install(new_program));
  EXPECT_EQ(read_file(program), new_program);
  EXPECT_EQ(fs::status(program).permissions() & fs::perms::all,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                fs::perms::others_exec);
  char seen[64] = {};
  const ssize_t got = ::pread(running, seen, sizeof seen, 0);
  EXPECT_EQ(std::string(seen, static_cast<std::size_t>(got)), old_program);
  ::close(running);
  // Nothing is left beside the program.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

TEST(ProgramFileInstaller, RefusesWhatIsNoProgramAndLeavesTheOldOneOnFailure) {
  TempDir folder;
  const fs::path program = folder / "tirnel";
  write_file(program, old_program);

  auto refused = ProgramFileInstaller(program).install("MZ a program for another system");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().chain(), "the update package is not a Linux program");

  auto failed = ProgramFileInstaller(folder / "missing-folder/tirnel").install(new_program);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "the update could not be installed");
  EXPECT_EQ(read_file(program), old_program);
}

}  // namespace
}  // namespace tirnel::platform_linux
