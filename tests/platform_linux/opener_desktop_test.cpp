// Opening links and files with the default program, through GIO's own lookup of the
// user's applications: a test application registered in a data folder of the test's own
// records the arguments it was started with.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform_linux/desktop_dialogs.h"
#include "support/eventually.h"
#include "support/temp_dir.h"
#include "support/user_folders.h"

namespace tirnel::platform_linux {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::user_folders;
using testing::write_file;

class Opener : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const fs::path root = user_folders().path();
    fs::create_directories(root / "data/applications");
    fs::create_directories(root / "config");
    write_file(recorder(),
               "#!/bin/sh\n"
               "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.tmp\" && mv \"$0.tmp\" \"$0.out\"\n");
    fs::permissions(recorder(), fs::perms::owner_all);
    write_file(root / "data/applications/tirnel-test-opener.desktop",
               "[Desktop Entry]\nType=Application\nName=Opener test\nNoDisplay=true\nExec=" + recorder().string() +
                   " %u\nMimeType=x-scheme-handler/tirnel-test;text/plain;\n");
    write_file(root / "config/mimeapps.list",
               "[Default Applications]\nx-scheme-handler/tirnel-test=tirnel-test-opener.desktop\n"
               "text/plain=tirnel-test-opener.desktop\n");
  }
  void SetUp() override { fs::remove(recorded()); }

  static fs::path recorder() { return user_folders().path() / "record"; }
  static fs::path recorded() { return user_folders().path() / "record.out"; }

  // The arguments the test application was started with; empty when it never ran.
  static std::string arguments() {
    // It runs in a process of its own.
    testing::eventually([] { return fs::exists(recorded()); }, std::chrono::seconds(10), std::chrono::milliseconds(10));
    return read_file(recorded());
  }
};

TEST_F(Opener, ALinkReachesItsProgramAsOneArgumentUntouched) {
  const fs::path witness = user_folders().path() / "witness";
  const std::string link = "tirnel-test:a;b&c|d $(touch " + witness.string() + ")'q\"`touch " + witness.string() + "`";
  ASSERT_TRUE(open_with_default_program(link));
  EXPECT_EQ(arguments(), link + "\n");
  EXPECT_FALSE(fs::exists(witness));
}

// GIO hands a local file to its program as the path.
TEST_F(Opener, AFileReachesTheProgramOfItsKind) {
  const fs::path file = user_folders().path() / "meeting notes;1.txt";
  write_file(file, "plain text\n");
  ASSERT_TRUE(open_with_default_program(file.string()));
  EXPECT_EQ(arguments(), file.string() + "\n");
}

TEST_F(Opener, NothingToOpenIsAnError) {
  for (const std::string target : {"", "tirnel-nothing-opens-this:x", "/no/such/file.txt"}) {
    auto opened = open_with_default_program(target);
    EXPECT_FALSE(opened) << target;
  }
  EXPECT_FALSE(fs::exists(recorded()));
}

}  // namespace
}  // namespace tirnel::platform_linux
