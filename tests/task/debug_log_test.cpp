// The task debug log and the two JSON forms of the window snapshot.

#include "task/debug_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "json/writer.h"
#include "support/temp_dir.h"
#include "task/dev_args.h"
#include "task/snapshot_form.h"

namespace tirnel::task {
namespace {

namespace fs = std::filesystem;

screen::ScreenSnapshot sample() {
  screen::ScreenSnapshot snapshot{"chrome (gmail)", "Inbox \"new\"", {}};
  screen::ScreenItem email;
  email.i = 3;
  email.role = "text field";
  email.name = "Email";
  email.value = "";
  screen::ScreenItem send;
  send.i = 4;
  send.role = "button";
  send.name = "Send \"now\"\n";
  send.at = "bottom right";
  send.focused = true;
  send.value = std::string(70, 'v');
  snapshot.items = {email, send};
  return snapshot;
}

std::string read(const fs::path& path) {
  std::ifstream file(path);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST(DebugLog, TheEntryLineByLine) {
  EXPECT_EQ(debug_log_entry("14:30:22", "a\nb", sample(), json::Value{{"do", "click"}, {"item", 4}}),
            "--- 14:30:22\n"
            "goal: a / b\n"
            "app: chrome (gmail) | window: Inbox \"new\"\n"
            "  [3] text field \"Email\" = \"\"\n"
            "  [4] button \"Send \"now\"\n\" = \"" +
                std::string(60, 'v') +
                "\" (bottom right) (focused)\n"
                "step: {\"do\":\"click\",\"item\":4}\n");
}

TEST(DebugLog, WrittenOnlyWhileTheMarkerIsAFile) {
  testing::TempDir data;
  const fs::path log = data.path() / "task-debug.log";
  fs::create_directory(data.path() / "debug-tasks");
  start_debug_log(data.path(), "dev task: x");
  write_debug_log(data.path(), "goal", sample(), nullptr);
  EXPECT_FALSE(fs::exists(log));

  fs::remove(data.path() / "debug-tasks");
  std::ofstream(data.path() / "debug-tasks").put('x');
  start_debug_log(data.path(), "dev task: x");
  write_debug_log(data.path(), "goal", screen::ScreenSnapshot{}, nullptr);
  const std::string written = read(log);
  EXPECT_TRUE(written.starts_with("=== dev task: x\n\n--- ")) << written;
  EXPECT_TRUE(written.ends_with("goal: goal\napp:  | window: \nstep: null\n")) << written;
}

TEST(SnapshotForm, SortedForTheRequestDeclaredForTheDump) {
  EXPECT_EQ(json::dump(serialize_window_snapshot(sample())),
            "{\"app\":\"chrome (gmail)\",\"items\":[{\"i\":3,\"name\":\"Email\",\"role\":\"text field\",\"value\":\"\"},"
            "{\"at\":\"bottom right\",\"focused\":true,\"i\":4,\"name\":\"Send \\\"now\\\"\\n\",\"role\":\"button\","
            "\"value\":\"" + std::string(70, 'v') + "\"}],\"title\":\"Inbox \\\"new\\\"\"}");
  screen::ScreenSnapshot bare{"Nothing is in front.", "", {}};
  screen::ScreenItem plain;
  plain.i = 1;
  plain.role = "link";
  plain.name = "Ünï";
  bare.items = {plain};
  EXPECT_EQ(serialize_window_snapshot_text(bare),
            "{\n  \"app\": \"Nothing is in front.\",\n  \"title\": \"\",\n  \"items\": [\n    {\n      \"i\": 1,\n"
            "      \"role\": \"link\",\n      \"name\": \"Ünï\"\n    }\n  ]\n}");
  EXPECT_EQ(serialize_window_snapshot_text({}), "{\n  \"app\": \"\",\n  \"title\": \"\",\n  \"items\": []\n}");
  EXPECT_EQ(json::dump(serialize_window_snapshot({})), "{\"app\":\"\",\"items\":[],\"title\":\"\"}");
}

TEST(DevOutcome, OkAndErrWithEscapes) {
  EXPECT_EQ(describe_dev_outcome(std::string("done")), "Ok(\"done\")");
  EXPECT_EQ(describe_dev_outcome(runtime::fail("say \"hi\"\\\n\r\t\x01 é")),
            "Err(\"say \\\"hi\\\"\\\\\\n\\r\\t\\u{1} é\")");
}

TEST(ScreenDumpName, LettersAndDigitsKept) {
  EXPECT_EQ(screen_dump_name("143022", "Google Chrome"), "143022-Google_Chrome.json");
  EXPECT_EQ(screen_dump_name("090000", "Ünï/2.x"), "090000-Ünï_2_x.json");
}

}  // namespace
}  // namespace tirnel::task
