/*
 * Tests the code that enters this program's server into Claude Desktop's JSON settings and tells
 * whether it is there. connect_claude writes the entry, setup_status reads the same file back, and
 * config_snippet gives the text of a file that holds the entry alone. Each test gets a temporary
 * home of its own in which Claude's folder stands for an installed Claude Desktop, so a test that
 * expects a write must create that folder first. The checks look at file bytes, at the backup
 * beside the file and at the folder's names.
 */
#include "mcp/claude_config.h"

#include <gtest/gtest.h>

#include "platform_fake/fake_program_paths.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace tirnel::mcp {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

const ServerCommand kServer{"/opt/tirnel/tirnel", {"--mcp", "--data", "/home/u/.local/share/app.tirnel.desktop"}};

class ClaudeConfig : public ::testing::Test {
 protected:
  // Only a path: the fixture creates no folder, since a missing one is a case of its own.
  fs::path folder() const { return home.path() / "Claude"; }
  fs::path config() const { return folder() / "claude_desktop_config.json"; }
  fs::path backup() const { return folder() / "claude_desktop_config.json.bak"; }
  // Comparing the whole list of names also catches temporary files left behind. A directory is
  // listed in no fixed order, hence the sort, and a missing folder throws, so call this only once
  // the folder exists.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder())) found.push_back(entry.path().filename());
    std::sort(found.begin(), found.end());
    return found;
  }
  testing::TempDir home;
};

TEST_F(ClaudeConfig, TheSnippetIsPrettyWithKeysInOrder) {
  // The keys come out in alphabetical order, so "args" stands before "command". Each backslash of
  // the path is escaped once for JSON and once more for the C++ literal, which makes four here for
  // one in the path. No line feed ends the text.
  EXPECT_EQ(config_snippet({"C:\\Tirnel\\tirnel.exe", {"--mcp"}}),
            "{\n"
            "  \"mcpServers\": {\n"
            "    \"tirnel\": {\n"
            "      \"args\": [\n"
            "        \"--mcp\"\n"
            "      ],\n"
            "      \"command\": \"C:\\\\Tirnel\\\\tirnel.exe\"\n"
            "    }\n"
            "  }\n"
            "}");
}

TEST_F(ClaudeConfig, WithoutClaudesFolderNothingIsCreated) {
  const auto status = setup_status(kServer, config());
  EXPECT_EQ(status["claudeInstalled"], false);
  EXPECT_EQ(status["claudeConnected"], false);
  EXPECT_EQ(status["snippet"], config_snippet(kServer));
  EXPECT_EQ(connect_claude(kServer, config()).error(), "Claude Desktop isn't installed on this PC.");
  EXPECT_FALSE(fs::exists(folder()));
  // Having no path at all gives a different message from having a path whose folder is missing.
  EXPECT_EQ(connect_claude(kServer, std::nullopt).error(), "Couldn't find Claude Desktop's settings.");
  EXPECT_EQ(setup_status(kServer, std::nullopt)["claudeInstalled"], false);

  // A regular file in the folder's place counts as not installed, so existence alone is not
  // enough.
  write_file(folder(), "a file, not a folder");
  EXPECT_EQ(connect_claude(kServer, config()).error(), "Claude Desktop isn't installed on this PC.");
}

TEST_F(ClaudeConfig, ConnectingCreatesTheFileWithoutABackup) {
  fs::create_directory(folder());
  ASSERT_TRUE(connect_claude(kServer, config()).ok());
  // With no file to merge into, the new file is the snippet byte for byte, and there are no old
  // bytes to back up.
  EXPECT_EQ(read_file(config()), config_snippet(kServer));
  EXPECT_EQ(names(), std::vector<std::string>{"claude_desktop_config.json"});
  const auto status = setup_status(kServer, config());
  EXPECT_EQ(status["claudeInstalled"], true);
  EXPECT_EQ(status["claudeConnected"], true);
}

TEST_F(ClaudeConfig, ConnectingKeepsEverythingElseAndBacksUpTheOldBytes) {
  fs::create_directory(folder());
  const std::string old =
      R"({"theme": "dark", "mcpServers": {"files": {"command": "fs"}, "tirnel": {"command": "old"}}})";
  write_file(config(), old);
  ASSERT_TRUE(connect_claude(kServer, config()).ok());
  EXPECT_EQ(read_file(backup()), old);
  const auto written = nlohmann::json::parse(read_file(config()));
  EXPECT_EQ(written["theme"], "dark");
  EXPECT_EQ(written["mcpServers"]["files"], nlohmann::json({{"command", "fs"}}));
  // The whole entry is compared, so a key surviving from the old "tirnel" entry would fail here,
  // as would a missing "args".
  EXPECT_EQ(written["mcpServers"]["tirnel"], nlohmann::json({{"command", kServer.command}, {"args", kServer.args}}));
  EXPECT_EQ(names(), (std::vector<std::string>{"claude_desktop_config.json", "claude_desktop_config.json.bak"}));

  // A second connection finds its own entry and writes the same bytes again, but it still renews
  // the backup. The backup therefore holds the file as it was before the latest connection, and
  // the text in "old" is gone by then.
  const auto first = read_file(config());
  ASSERT_TRUE(connect_claude(kServer, config()).ok());
  EXPECT_EQ(read_file(backup()), first);
  EXPECT_EQ(read_file(config()), first);
}

// Only the server's entry is written: every other byte stays, numbers, repeated keys,
// escapes and layout included; the entry takes the layout of its neighbours.
TEST_F(ClaudeConfig, ConnectingChangesNothingButTheServersEntry) {
  fs::create_directory(folder());
  const ServerCommand server{"t", {"--mcp"}};
  // The opening brace has no indent because it follows the key on its line; the members stand two
  // spaces deeper than that key, which is at four.
  const std::string pretty_entry =
      "{\n"
      "      \"args\": [\n"
      "        \"--mcp\"\n"
      "      ],\n"
      "      \"command\": \"t\"\n"
      "    }";
  const std::string one_line_entry = R"({"args":["--mcp"],"command":"t"})";
  struct Case {
    std::string before;
    std::string after;
  };
  // Parsing and dumping the file again would lose what these texts hold: the 23-digit number
  // exceeds 64 bits, 1e2 would change its spelling and the repeated "d" would collapse into one.
  // With two "mcpServers" the last one is edited, and an old "tirnel" is replaced where it stands,
  // ahead of "after". Null and an empty top-level object take the pretty layout, while an empty
  // object on one line gets the compact entry.
  const Case cases[] = {
      {R"({"big": 12345678901234567890123, "f": 1e2, "d": 1, "d": 2, "s": "\u00e9", "z": -0})" "\n",
       R"({"big": 12345678901234567890123, "f": 1e2, "d": 1, "d": 2, "s": "\u00e9", "z": -0, "mcpServers": )"
       R"({"tirnel":)" + one_line_entry + "}}\n"},
      {"{\n"
       "  \"big\": 12345678901234567890123,\n"
       "  \"mcpServers\": {\n"
       "    \"files\": {\"command\": \"fs\", \"n\": 1.50}\n"
       "  }\n"
       "}\n",
       "{\n"
       "  \"big\": 12345678901234567890123,\n"
       "  \"mcpServers\": {\n"
       "    \"files\": {\"command\": \"fs\", \"n\": 1.50},\n"
       "    \"tirnel\": " + pretty_entry + "\n"
       "  }\n"
       "}\n"},
      {"{\n"
       "  \"mcpServers\": {\"old\": 1},\n"
       "  \"mcpServers\": {\n"
       "    \"tirnel\": {\"command\": \"old\"},\n"
       "    \"after\": 1e2\n"
       "  }\n"
       "}",
       "{\n"
       "  \"mcpServers\": {\"old\": 1},\n"
       "  \"mcpServers\": {\n"
       "    \"tirnel\": " + pretty_entry + ",\n"
       "    \"after\": 1e2\n"
       "  }\n"
       "}"},
      {R"({"mcpServers": {}, "x": 1.0})", R"({"mcpServers": {"tirnel":)" + one_line_entry + R"(}, "x": 1.0})"},
      {"{\n  \"mcpServers\": null\n}", config_snippet(server)},
      {" {}\n", " " + config_snippet(server) + "\n"},
  };
  for (const auto& c : cases) {
    write_file(config(), c.before);
    ASSERT_TRUE(connect_claude(server, config()).ok()) << c.before;
    EXPECT_EQ(read_file(config()), c.after);
    EXPECT_EQ(setup_status(server, config())["claudeConnected"], true) << c.before;
    // Connecting again must find the entry just written and replace it with itself, adding neither
    // a second one nor any space.
    ASSERT_TRUE(connect_claude(server, config()).ok()) << c.before;
    EXPECT_EQ(read_file(config()), c.after) << "connected again";
  }
}

TEST_F(ClaudeConfig, AnMcpServersOfAnotherTypeIsReplaced) {
  fs::create_directory(folder());
  write_file(config(), R"({"mcpServers": "none"})");
  ASSERT_TRUE(connect_claude(kServer, config()).ok());
  EXPECT_EQ(nlohmann::json::parse(read_file(config()))["mcpServers"].size(), 1u);
}

TEST_F(ClaudeConfig, AnUnreadableFileIsLeftAsItIsButBackedUp) {
  fs::create_directory(folder());
  // The text before the NUL is a complete, connected configuration, so a reader that stopped at
  // the NUL would wrongly report it as connected.
  const std::string connected_before_a_nul =
      R"({"mcpServers": {"tirnel": {"command": ")" + kServer.command + R"("}}})" + std::string(1, '\0') + "garbage";
  // Broken JSON, an empty file, valid JSON that is no object, and bytes after a NUL are all
  // refused. The length 15 is 7 for the object, 1 for the NUL and 7 for the rest; without it the
  // string would end at the NUL. The last text is well formed but nested 100,000 arrays deep.
  const std::string contents[] = {
      "",
      "{\"mcpServers\": ",
      "[1, 2]",
      "\"text\"",
      std::string("{\"a\":1}\0garbage", 15),
      connected_before_a_nul,
      "{\"a\": " + std::string(100'000, '[') + std::string(100'000, ']') + "}",
  };
  for (const auto& content : contents) {
    write_file(config(), content);
    EXPECT_EQ(connect_claude(kServer, config()).error(),
              "Claude Desktop's settings file couldn't be read, so it was left as is.")
        << content.substr(0, 40);
    EXPECT_EQ(read_file(config()), content);
    // The backup is made even though the connection is refused, and each round replaces the one
    // before.
    EXPECT_EQ(read_file(backup()), content);
    EXPECT_EQ(setup_status(kServer, config())["claudeConnected"], false) << content.substr(0, 40);
  }
  EXPECT_EQ(names(), (std::vector<std::string>{"claude_desktop_config.json", "claude_desktop_config.json.bak"}));
}

using testing::FileSizeLimit;

TEST_F(ClaudeConfig, ABackupThatCannotBeWrittenWholeChangesNothing) {
  fs::create_directory(folder());
  const std::string old = R"({"theme": "dark", "mcpServers": {"files": {"command": "fs"}}})";
  write_file(config(), old);
  write_file(backup(), "the backup before");
  {
    // The old text is longer than 16 bytes, so writing its backup fails partway. The earlier
    // backup must survive that, which rules out writing over it in place, and the configuration
    // must not be touched once its backup has failed.
    const FileSizeLimit limit(16);
    const auto status = connect_claude(kServer, config());
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), "Couldn't write " + backup().string() + ": File too large.");
  }
  EXPECT_EQ(read_file(backup()), "the backup before");
  EXPECT_EQ(read_file(config()), old);
  EXPECT_EQ(names(), (std::vector<std::string>{"claude_desktop_config.json", "claude_desktop_config.json.bak"}));
}

TEST_F(ClaudeConfig, AFileThatExistsButCannotBeReadIsNeverReplaced) {
  // A directory in the file's place exists but fails to read, which must not be taken for a
  // missing file. Its inner folder shows that nothing was removed, and the names show that no
  // backup was begun.
  fs::create_directories(config() / "inside");
  EXPECT_EQ(connect_claude(kServer, config()).error(), "Is a directory");
  EXPECT_TRUE(fs::is_directory(config() / "inside"));
  EXPECT_EQ(names(), std::vector<std::string>{"claude_desktop_config.json"});
}

TEST_F(ClaudeConfig, ALinkedConfigurationIsUpdatedWhereItLives) {
  fs::create_directory(folder());
  const auto real = home.path() / "dotfiles.json";
  write_file(real, R"({"theme": "dark"})");
  fs::create_symlink(real, config());
  ASSERT_TRUE(connect_claude(kServer, config()).ok());
  // Renaming a new file over the path would turn the link into a plain file and leave the target
  // stale. The backup still goes beside the link, not beside the target.
  EXPECT_TRUE(fs::is_symlink(config()));
  EXPECT_EQ(nlohmann::json::parse(read_file(real))["theme"], "dark");
  EXPECT_EQ(setup_status(kServer, config())["claudeConnected"], true);
  EXPECT_EQ(read_file(backup()), R"({"theme": "dark"})");
}

TEST_F(ClaudeConfig, ConnectedMeansTheSameCommandWhateverItsArguments) {
  fs::create_directory(folder());
  ASSERT_TRUE(connect_claude(kServer, config()).ok());
  const ServerCommand moved{"/elsewhere/tirnel", kServer.args};
  EXPECT_EQ(setup_status(moved, config())["claudeConnected"], false);
  // Only the command decides, so an entry that names another data folder still counts as
  // connected.
  const ServerCommand other_data{kServer.command, {"--mcp", "--data", "/other"}};
  EXPECT_EQ(setup_status(other_data, config())["claudeConnected"], true);
}

TEST_F(ClaudeConfig, TheConfigurationLivesInTheSystemsSettingsFolder) {
  // This holds only while no program paths are installed, so it must come before the scoped fake
  // below.
  EXPECT_EQ(claude_config_path(), std::nullopt);
  platform_fake::FakeProgramPaths paths(kServer.command, "/cfg");
  const platform::ScopedProgramPaths use(paths);
  EXPECT_EQ(claude_config_path(), fs::path("/cfg/Claude/claude_desktop_config.json"));

  auto server = server_command("/data");
  ASSERT_TRUE(server.ok());
  EXPECT_EQ(server->command, kServer.command);
  EXPECT_EQ(server->args, (std::vector<std::string>{"--mcp", "--data", "/data"}));
  // A path may hold bytes that are not UTF-8, which JSON text cannot carry: the lone 0xFF becomes
  // U+FFFD, the three bytes EF BF BD.
  EXPECT_EQ(server_command("/da\xfft")->args[2], "/da\xEF\xBF\xBDt");
}

}  // namespace
}  // namespace tirnel::mcp
