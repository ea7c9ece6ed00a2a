// The built tirnel when the engine's process behind its main window's page dies, as WebKit's
// now and then does while a page starts: the page is loaded again in a new process, and its
// buttons answer once more, to a person and to the accessibility tree alike.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "support/atspi_search.h"
#include "support/status_notifier_watcher.h"
#include "support/temp_dir.h"
#include "support/tirnel_process.h"

namespace tirnel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Child processes run in real time; this bound only stops a broken run from hanging.
constexpr auto page_patience = 30s;

// The process that draws the page of the "Settings" button: the page's own, not tirnel's.
pid_t page_process_of(pid_t program) {
  AtspiAccessible* button = find_named(program, ATSPI_ROLE_PUSH_BUTTON, "Settings");
  if (button == nullptr) return -1;
  const guint pid = atspi_accessible_get_process_id(button, nullptr);
  g_object_unref(button);
  return pid == 0 || pid == static_cast<guint>(-1) ? -1 : static_cast<pid_t>(pid);
}

// A process's name (cut to 15 characters, as the kernel keeps it) and its parent's pid.
std::pair<std::string, pid_t> name_and_parent_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto open = line.find('('), close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return {"", -1};
  std::istringstream rest(line.substr(close + 1));
  char state = 0;
  pid_t parent = -1;
  rest >> state >> parent;
  return {line.substr(open + 1, close - open - 1), parent};
}

TEST(PageProcess, APageWhoseProcessCrashesIsLoadedAgainAndAnswers) {
  TempDir home, runtime;
  fs::permissions(runtime.path(), fs::perms::owner_all, fs::perm_options::replace);
  const TirnelHome where{.home = home.path(), .runtime = runtime.path(), .accessibility = true};
  fs::create_directories(where.data_folder());
  write_file(where.data_folder() / "settings.json", R"({"language": "en", "onboarded": true})");
  const pid_t program = launch_tirnel(TIRNEL_EXECUTABLE, where);
  ASSERT_TRUE(pump_until([&] { return windows_of(program).count("main") == 1; }, page_patience)) << "no main window";

  pid_t first = -1;
  ASSERT_TRUE(pump_until([&] { return (first = page_process_of(program)) > 0; }, page_patience))
      << "no Settings button; " << describe_program(program) << report_on(program, where);
  ASSERT_EQ(name_and_parent_of(first), std::make_pair(std::string("WebKitWebProces"), program));
  ASSERT_EQ(kill(first, SIGKILL), 0);

  pid_t second = -1;
  EXPECT_TRUE(pump_until([&] {
    second = page_process_of(program);
    return second > 0 && second != first;
  }, page_patience)) << "the page did not come back; " << describe_program(program) << report_on(program, where);
  EXPECT_TRUE(pump_until([&] { return press_button(program, "Settings"); }, page_patience));
  EXPECT_TRUE(pump_until([&] { return shows(program, named_exactly(ATSPI_ROLE_COMBO_BOX, "Language")); }, page_patience))
      << "the settings did not open";
  EXPECT_NE(read_file(where.data_folder() / "tirnel.log")
                .find("the page of window main lost its process (crashed); loading it again"),
            std::string::npos);
  stop_tirnel(program);
}

}  // namespace
}  // namespace tirnel::testing
