#include "settings/settings_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>

#include "support/descriptors.h"
#include "support/file_size_limit.h"
#include "support/process_log.h"
#include "support/temp_dir.h"

namespace tirnel::settings {
namespace {

using ::testing::HasSubstr;
using tirnel::testing::read_file;
using tirnel::testing::TempDir;
using tirnel::testing::write_file;

const std::filesystem::path golden_folder =
    std::filesystem::path(TIRNEL_TEST_SOURCE_DIR) / "settings" / "golden";

// What a start with no usable file gives: every default, the product word pinned.
Settings pinned_defaults() {
  Settings s = default_settings();
  s.vocabulary = {"Tirnel"};
  return s;
}

StoredSettings read_from_text(const std::string& text) {
  TempDir dir;
  write_file(dir / "settings.json", text);
  return read_settings(dir.path());
}

// A record that uses every kind of value and every escape the file form has.
Settings rich_settings() {
  Settings s;
  s.language = "de";
  s.format_level = "high";
  s.vocabulary = {"tirnel", "Kubernetes", "Ünïcode ✓", "say \"hi\" \\ C:/x"};
  s.snippets = {{"my address", "1 Main St\nSpringfield"}, {"", ""}};
  s.shortcuts = {{112}, {17, 17}, {4294967295u}, {16, 18, 90}, {5}, {}};
  s.mic = "USB \"Pro\" Mic";
  s.sounds = s.mute_media = s.auto_learn = false;
  s.privacy = true;
  s.history_hours = 48;
  s.notes_days = 0;
  s.meeting_detect = false;
  s.display_name = "Zoë\t\x01\x1f\b\f\r\x7f";
  s.translate_to = "Chinese (Simplified)";
  s.email_client = "gmail";
  s.onboarded = true;
  s.private_mode = "apps";
  s.private_apps = {"Slack", "Code"};
  s.local_model = "small";
  s.voice_commands = false;
  s.style_rules = {{"email", "sign_off", "", "Best,\nAna"}, {"chat", "prefer", "gonna", "going to"}};
  s.style_seen = {{"z", 4294967295u}, {"chat|lowercase_start||", 1}, {"a|b||", 2}};
  s.mute_default_applied = true;
  s.light_default_applied = false;
  return s;
}

TEST(ReadSettings, NoFileIsAFirstStartWithTheDefaultsAndCreatesNothing) {
  TempDir dir;
  const StoredSettings read = read_settings(dir.path());
  EXPECT_EQ(read.settings, pinned_defaults());
  EXPECT_FALSE(read.unreadable);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 0);
}

TEST(ReadSettings, AFolderInTheFilesPlaceGivesTheDefaultsAndCountsAsUnreadable) {
  TempDir dir;
  std::filesystem::create_directory(dir / "settings.json");
  const StoredSettings read = read_settings(dir.path());
  EXPECT_EQ(read.settings, pinned_defaults());
  EXPECT_TRUE(read.unreadable);
}

TEST(ReadSettings, AnyFaultAnywhereGivesTheDefaultsForEveryKey) {
  const char* const texts[] = {
      R"({"language": "de", "mic": null})",
      R"({"language": "de", "sounds": 1})",
      R"({"language": "de", "sounds": "true"})",
      R"({"language": "de", "history_hours": -1})",
      R"({"language": "de", "history_hours": 4294967296})",
      R"({"language": "de", "history_hours": 24.5})",
      R"({"language": "de", "history_hours": 24.0})",
      R"({"language": "de", "history_hours": 2e1})",
      R"({"language": "de", "history_hours": "24"})",
      R"({"language": "de", "language": "fr"})",
      R"({"language": "de", "shortcuts": {"dictate": [17], "dictate": [17]}})",
      R"({"language": "de", "shortcuts": {"dictate": ["17"]}})",
      R"({"language": "de", "shortcuts": [[], [], [], [], [], [], []]})",
      R"({"language": "de", "snippets": [{"trigger": "a", "trigger": "b", "text": ""}]})",
      R"({"language": "de", "snippets": [{"trigger": "a"}]})",
      R"({"language": "de", "style_rules": [["a", "b", "c", "d", "e"]]})",
      R"({"language": "de", "style_rules": [{"category": "c", "kind": "k", "kind": "k"}]})",
      R"({"language": "de", "style_seen": []})",
      R"({"language": "de", "vocabulary": ["a", null]})",
      R"({"language": "de"} {})",
      R"({"language": "de"}x)",
      R"({"language": "de",})",
      R"({"language": "de")",
      "\xEF\xBB\xBF{\"language\": \"de\"}",
      "{\"language\": \"d\xFF\"}",
      "{\"language\": \"de\", \"other\": \"\xC3\"}",
      "",
      " \n\t",
      R"("de")",
      "null",
      "24",
      (R"(["de", "high", [], [], {}, "", true, true, true, false, 24, 90, true, "", "", "auto",)"
       R"( false, "off", [], "base", true, [], {}, true, true, false, true])"),
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const StoredSettings read = read_from_text(text);
    EXPECT_EQ(read.settings, pinned_defaults());
    EXPECT_TRUE(read.unreadable);
  }
}

// The user's ten years of meeting notes and every other choice must survive a stray comma.
TEST(ReadSettings, AnUnreadableFileStaysAndIsKeptAsBadThroughTheFirstWrite) {
  TempDir dir;
  const std::string damaged = R"({"notes_days": 3650, "language": "de",})";
  write_file(dir / "settings.json", damaged);
  ASSERT_TRUE(read_settings(dir.path()).unreadable);
  EXPECT_EQ(read_file(dir / "settings.json"), damaged);
  EXPECT_EQ(read_file(dir / "settings.json.bad"), damaged);

  ASSERT_TRUE(write_settings(dir.path(), default_settings()).ok());
  EXPECT_EQ(read_file(dir / "settings.json.bad"), damaged);
  EXPECT_FALSE(read_settings(dir.path()).unreadable);
  EXPECT_EQ(read_file(dir / "settings.json.bad"), damaged) << "a readable file leaves the kept one alone";

  // A later damage is kept beside what was kept of an earlier one, which stays whole.
  write_file(dir / "settings.json", "{");
  ASSERT_TRUE(read_settings(dir.path()).unreadable);
  EXPECT_EQ(read_file(dir / "settings.json.bad"), damaged);
  EXPECT_EQ(read_file(dir / "settings.json.bad.2"), "{");
}

// A settings.json that can't be read for the moment (no descriptor to spare) at start is no
// damaged file: the defaults stand in, nothing is set aside or marked, and no write of the run
// goes over the file while it still fails, nor once it reads again (the user's settings, which
// the next start takes whole).
TEST(ReadSettings, AFileThatCantBeReadForNowAtStartIsNeverWrittenOver) {
  if (!testing::descriptors_can_be_taken()) GTEST_SKIP() << "a sanitizer needs descriptors of its own";
  TempDir dir;
  const std::string users = R"({"notes_days": 3650, "language": "de", "vocabulary": ["Okonkwo"]})";
  write_file(dir / "settings.json", users);
  testing::LogWatch log;
  StoredSettings start;
  {
    const testing::DescriptorsTaken taken;
    start = read_settings(dir.path());
  }
  EXPECT_EQ(start.settings, pinned_defaults());
  EXPECT_EQ(start.unread, std::optional<std::string>("Too many open files"));
  EXPECT_FALSE(start.unreadable);
  EXPECT_FALSE(start.retention_chosen) << "no notes go by the defaults' retention";
  EXPECT_THAT(log.new_lines(), HasSubstr("settings: settings.json can't be read right now (Too many open files)"));

  const WriteCare care{.retention_chosen = start.retention_chosen, .unread = true};
  Settings changed = start.settings;
  changed.language = "fr";
  runtime::Status written;
  {
    const testing::DescriptorsTaken taken;
    written = write_settings(dir.path(), changed, care);
  }
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(),
            "Couldn't save the settings: settings.json can't be read right now (Too many open files), and saving would "
            "lose what it holds.");
  written = write_settings(dir.path(), changed, care);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), unread_settings_kept);

  EXPECT_EQ(read_file(dir / "settings.json"), users);
  for (const char* name : {"settings.json.bad", "settings.json.stand-in"}) {
    EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
  }
  const StoredSettings next_start = read_settings(dir.path());
  EXPECT_EQ(next_start.settings.language, "de");
  EXPECT_EQ(next_start.settings.notes_days, 3650u);
  EXPECT_TRUE(next_start.retention_chosen);
}

// Once the start could not read settings.json, a write reads it again first: only a file that
// is missing now or unusable itself (set aside, as a start does) is written over.
TEST(WriteSettings, AFileUnreadAtStartIsReplacedOnlyWhenMissingOrUnusableNow) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    std::optional<std::string> kept;
  };
  const std::vector<Case> cases = {
      {"missing", [](const std::filesystem::path&) {}, std::nullopt},
      {"damaged", [](const std::filesystem::path& file) { write_file(file, R"({"language": "de",)"); },
       R"({"language": "de",)"},
      {"a folder", [](const std::filesystem::path& file) { std::filesystem::create_directory(file); }, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.make(dir / "settings.json");
    Settings changed = default_settings();
    changed.language = "fr";
    ASSERT_TRUE(write_settings(dir.path(), changed, {.retention_chosen = false, .unread = true}).ok());
    const StoredSettings next_start = read_settings(dir.path());
    EXPECT_EQ(next_start.settings.language, "fr");
    EXPECT_FALSE(next_start.retention_chosen) << "the defaults' retention stands in, marked";
    if (c.kept) EXPECT_EQ(read_file(dir / "settings.json.bad"), *c.kept);
  }
}

// A year of meeting notes must not go by the 90 days of the defaults that stood in for a
// damaged file, once something else was saved and the program started again.
TEST(ReadSettings, ARetentionStandingInForAnUnreadableFileStaysSoThroughWritesUntilSet) {
  TempDir dir;
  write_file(dir / "settings.json", R"({"notes_days": 365, "language": "de")");
  const StoredSettings damaged = read_settings(dir.path());
  ASSERT_TRUE(damaged.unreadable);
  EXPECT_FALSE(damaged.retention_chosen);

  Settings changed = damaged.settings;
  changed.language = "fr";
  for (int save = 0; save < 2; ++save) {
    ASSERT_TRUE(write_settings(dir.path(), changed, {.retention_chosen = false}).ok());
    const StoredSettings next_start = read_settings(dir.path());
    EXPECT_FALSE(next_start.unreadable);
    EXPECT_EQ(next_start.settings.language, "fr");
    EXPECT_FALSE(next_start.retention_chosen) << "after save " << save;
  }

  changed.notes_days = 30;
  ASSERT_TRUE(write_settings(dir.path(), changed).ok());
  mark_retention_chosen(dir.path());
  EXPECT_TRUE(read_settings(dir.path()).retention_chosen);
  ASSERT_TRUE(write_settings(dir.path(), changed).ok());
  EXPECT_TRUE(read_settings(dir.path()).retention_chosen);
  EXPECT_EQ(read_file(dir / "settings.json.bad"), R"({"notes_days": 365, "language": "de")");
}

// A disk that is full when the damaged file is found leaves the stand-in unmarked. The run
// knows it stands in all the same: its first write makes the mark before settings.json, and
// writes nothing while the mark can't be made.
TEST(WriteSettings, AStandInLeftUnmarkedAtStartIsMarkedBeforeTheFirstWrite) {
  TempDir dir;
  const std::string damaged = R"({"notes_days": 365,)";
  write_file(dir / "settings.json", damaged);
  {
    testing::FileSizeLimit full_disk(0);
    ASSERT_FALSE(read_settings(dir.path()).retention_chosen);
    ASSERT_FALSE(std::filesystem::exists(dir / "settings.json.stand-in"));
    Settings changed = default_settings();
    changed.language = "de";
    const runtime::Status refused = write_settings(dir.path(), changed, {.retention_chosen = false});
    ASSERT_FALSE(refused.ok());
    EXPECT_THAT(refused.error(), HasSubstr("settings.json.stand-in"));
  }
  EXPECT_EQ(read_file(dir / "settings.json"), damaged);

  Settings changed = default_settings();
  changed.language = "de";
  ASSERT_TRUE(write_settings(dir.path(), changed, {.retention_chosen = false}).ok());
  const StoredSettings next_start = read_settings(dir.path());
  EXPECT_EQ(next_start.settings.language, "de");
  EXPECT_FALSE(next_start.retention_chosen);
  EXPECT_EQ(read_file(dir / "settings.json.bad"), damaged);
}

// Dotfiles on another file system than the data folder take no second link of the damaged
// file: its bytes are copied. Where no copy can be made either (a full disk), the run's writes
// go in place of the link and leave the damaged file whole.
TEST(ReadSettings, TheDamagedFileALinkLeadsToOnAnotherFileSystemIsCopiedOrLeftAlone) {
  if (!std::filesystem::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
  TempDir data;
  TempDir dotfiles("/dev/shm");
  if (testing::on_one_file_system(data.path(), dotfiles.path())) GTEST_SKIP() << "/dev/shm shares the file system";
  const std::string damaged = R"({"vocabulary": ["Kubernetes", "Okonkwo"],)";
  const std::filesystem::path target = dotfiles / "settings.json";
  write_file(target, damaged);
  std::filesystem::create_symlink(target, data / "settings.json");

  const StoredSettings copied = read_settings(data.path());
  ASSERT_TRUE(copied.unreadable);
  EXPECT_FALSE(copied.link_target_unkept);
  EXPECT_EQ(read_file(data / "settings.json.bad"), damaged);
  ASSERT_TRUE(write_settings(data.path(), copied.settings, {.retention_chosen = false}).ok());
  EXPECT_TRUE(std::filesystem::is_symlink(data / "settings.json")) << "not written through the link";
  EXPECT_EQ(read_file(data / "settings.json.bad"), damaged);

  write_file(target, damaged);
  std::filesystem::remove(data / "settings.json.bad");
  StoredSettings unkept;
  {
    testing::FileSizeLimit full_disk(0);
    unkept = read_settings(data.path());
  }
  ASSERT_TRUE(unkept.unreadable);
  EXPECT_TRUE(unkept.link_target_unkept);
  ASSERT_TRUE(write_settings(data.path(), unkept.settings, {.retention_chosen = false, .link_target_unkept = true}).ok());
  EXPECT_EQ(read_file(target), damaged);
  EXPECT_FALSE(std::filesystem::is_symlink(data / "settings.json"));
  EXPECT_FALSE(read_settings(data.path()).unreadable);
}

// A settings.json written after the stand-in's last write was put right by the user: its
// retention counts, and later writes do not mark it again.
TEST(ReadSettings, AFileFixedByHandAfterTheStandInHasAChosenRetention) {
  TempDir dir;
  write_file(dir / "settings.json", "{");
  ASSERT_FALSE(read_settings(dir.path()).retention_chosen);
  ASSERT_TRUE(write_settings(dir.path(), default_settings(), {.retention_chosen = false}).ok());
  write_file(dir / "settings.json", R"({"notes_days": 365})");
  const auto marked = std::filesystem::last_write_time(dir / "settings.json.stand-in");
  std::filesystem::last_write_time(dir / "settings.json", marked + std::chrono::seconds(1));

  const StoredSettings fixed = read_settings(dir.path());
  EXPECT_TRUE(fixed.retention_chosen);
  EXPECT_EQ(fixed.settings.notes_days, 365u);
  ASSERT_TRUE(write_settings(dir.path(), fixed.settings).ok());
  EXPECT_TRUE(read_settings(dir.path()).retention_chosen);
}

// A sparse file stands for one larger than memory: refused at once, without reading it.
TEST(ReadSettings, AFileLargerThanARecordCanBeIsRefusedLoggedAndKept) {
  TempDir dir;
  constexpr std::uintmax_t terabyte = std::uintmax_t{1} << 40;
  write_file(dir / "settings.json", "");
  std::filesystem::resize_file(dir / "settings.json", terabyte);
  testing::LogWatch log;
  const StoredSettings read = read_settings(dir.path());
  EXPECT_EQ(read.settings, pinned_defaults());
  EXPECT_TRUE(read.unreadable);
  EXPECT_EQ(std::filesystem::file_size(dir / "settings.json.bad"), terabyte);
  EXPECT_THAT(log.new_lines(), HasSubstr("settings.json is too large to read (more than 33554432 bytes)."));
  EXPECT_THAT(log.new_lines(), HasSubstr("settings: settings.json cannot be read"));
}

TEST(ReadSettings, ReadsWhatIsWellFormed) {
  struct Case {
    const char* text;
    void (*change)(Settings&);
  };
  const Case cases[] = {
      {"{\"language\": \"de\"} \r\n\t\n", [](Settings& s) { s.language = "de"; }},
      {R"({"history_hours": 48, "Mic": null, "unknown": [1, {"a": null}]})",
       [](Settings& s) { s.history_hours = 48; }},
      {R"({"style_seen": {"k": 1, "k": 2}})", [](Settings& s) { s.style_seen = {{"k", 2}}; }},
      {R"(["fr", "off"])",
       [](Settings& s) {
         s.language = "fr";
         s.format_level = "off";
       }},
      {R"({"shortcuts": {"cancel": [], "Dictate": 5}, "snippets": [["a", "b"]]})",
       [](Settings& s) {
         s.shortcuts.cancel = {};
         s.snippets = {{"a", "b"}};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Settings expected = pinned_defaults();
    c.change(expected);
    const StoredSettings read = read_from_text(c.text);
    EXPECT_EQ(read.settings, expected);
    EXPECT_FALSE(read.unreadable);
  }
}

TEST(ReadSettings, AppliesEachMigrationOnceWhenItsFlagIsMissingOrFalse) {
  struct Case {
    const char* text;
    bool mute_media;
    const char* format_level;
  };
  const Case cases[] = {
      {R"({"language": "de"})", true, "light"},
      {R"({"mute_media": false})", true, "light"},
      {R"({"mute_media": false, "mute_default_applied": false})", true, "light"},
      {R"({"mute_media": false, "mute_default_applied": true})", false, "light"},
      {R"({"format_level": "medium"})", true, "light"},
      {R"({"format_level": "Medium"})", true, "Medium"},
      {R"({"format_level": "high", "light_default_applied": false})", true, "high"},
      {R"({"format_level": "medium", "light_default_applied": true})", true, "medium"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Settings read = read_from_text(c.text).settings;
    EXPECT_EQ(read.mute_media, c.mute_media);
    EXPECT_EQ(read.format_level, c.format_level);
    EXPECT_TRUE(read.mute_default_applied);
    EXPECT_TRUE(read.light_default_applied);
  }
}

TEST(PinProductName, PutsTheWordFirstOnceWhateverItsLetterCase) {
  using Words = std::vector<std::string>;
  struct Case {
    Words in;
    Words out;
  };
  const Case cases[] = {
      {{}, {"Tirnel"}},
      {{"tirnel", "other", "TIRNEL"}, {"Tirnel", "other"}},
      {{"a", "Tirnel", "b", "tIrNeL"}, {"Tirnel", "a", "b"}},
      {{"Tirnelx"}, {"Tirnel", "Tirnelx"}},
      {{"Tirnel ", " Tirnel", "Tirne"}, {"Tirnel", "Tirnel ", " Tirnel", "Tirne"}},
      // Only ASCII letters compare without case: a dotted or dotless i is another letter.
      {{"T\u0130rnel", "t\u0131rnel"}, {"Tirnel", "T\u0130rnel", "t\u0131rnel"}},
  };
  for (const Case& c : cases) {
    Settings s;
    s.vocabulary = c.in;
    pin_product_name(s);
    EXPECT_EQ(s.vocabulary, c.out);
  }
  EXPECT_EQ(read_from_text(R"({"vocabulary": ["tirnel", "other", "TIRNEL"]})").settings.vocabulary,
            (Words{"Tirnel", "other"}));
}

TEST(WriteSettings, WritesTheGoldenFiles) {
  struct Case {
    Settings settings;
    const char* golden;
  };
  const Case cases[] = {{default_settings(), "default_settings.json"},
                        {rich_settings(), "rich_settings.json"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    TempDir dir;
    ASSERT_TRUE(write_settings(dir.path(), c.settings).ok());
    EXPECT_EQ(read_file(dir / "settings.json"), read_file(golden_folder / c.golden));
  }
}

TEST(WriteSettings, PinsOnlyTheWrittenCopyAndReadsBack) {
  TempDir dir;
  const Settings rich = rich_settings();
  ASSERT_TRUE(write_settings(dir.path(), rich).ok());
  EXPECT_EQ(rich.vocabulary.front(), "tirnel");

  Settings expected = rich;
  expected.vocabulary.front() = "Tirnel";
  expected.light_default_applied = true;
  EXPECT_EQ(read_settings(dir.path()).settings, expected);
}

TEST(WriteSettings, DropsKeysThatAreNotTheRecords) {
  TempDir dir;
  write_file(dir / "settings.json", R"({"language": "de", "theme": "dark"})");
  ASSERT_TRUE(write_settings(dir.path(), read_settings(dir.path()).settings).ok());
  const std::string text = read_file(dir / "settings.json");
  EXPECT_THAT(text, HasSubstr(R"("language": "de")"));
  EXPECT_THAT(text, ::testing::Not(HasSubstr("theme")));
}

TEST(WriteSettings, AMissingFolderFailsWithTheSystemsTextAndWritesNothing) {
  TempDir dir;
  const runtime::Status status = write_settings(dir / "missing", default_settings());
  ASSERT_FALSE(status.ok());
  EXPECT_THAT(status.error(), HasSubstr("No such file or directory"));
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST(WriteSettings, AFolderInTheFilesPlaceFailsAndStaysWhole) {
  TempDir dir;
  std::filesystem::create_directory(dir / "settings.json");
  write_file(dir / "settings.json" / "inside", "kept");
  const runtime::Status status = write_settings(dir.path(), default_settings());
  ASSERT_FALSE(status.ok());
  EXPECT_THAT(status.error(), HasSubstr("Is a directory"));
  EXPECT_EQ(read_file(dir / "settings.json" / "inside"), "kept");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// A settings.json kept among the user's dotfiles stays a link, and what it leads to takes the
// settings; a link to anything but a file of the user's own is replaced, and what it led to
// stays as it was.
TEST(WriteSettings, GoesThroughALinkOnlyToAFileOfTheUsersOwn) {
  struct Case {
    const char* leads_to;
    std::function<void(const std::filesystem::path&)> make;  // the link's target
    bool through;
  };
  const std::vector<Case> cases = {
      {"a file of the user's", [](const std::filesystem::path& target) { write_file(target, "{}"); }, true},
      {"nothing", [](const std::filesystem::path&) {}, false},
      {"a folder", [](const std::filesystem::path& target) { std::filesystem::create_directory(target); }, false},
      {"another user's file",
       [](const std::filesystem::path& target) {
         write_file(target, "{}");
         ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0) << "only root can give a file away";
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.leads_to);
    if (std::string_view(c.leads_to) == "another user's file" && ::geteuid() != 0) continue;
    TempDir dir;
    std::filesystem::create_directories(dir / "dotfiles" / "tirnel");
    const std::filesystem::path target = dir / "dotfiles" / "tirnel" / "settings.json";
    c.make(target);
    std::filesystem::create_directory(dir / "data");
    std::filesystem::create_symlink("../dotfiles/tirnel/settings.json", dir / "data" / "settings.json");
    ASSERT_TRUE(write_settings(dir / "data", rich_settings()).ok());
    EXPECT_EQ(std::filesystem::is_symlink(dir / "data" / "settings.json"), c.through);
    EXPECT_EQ(read_file(dir / "data" / "settings.json"), read_file(golden_folder / "rich_settings.json"));
    if (!c.through && std::filesystem::is_regular_file(target)) EXPECT_EQ(read_file(target), "{}");
  }
}

TEST(ReadSettings, TheDamagedBytesALinkLeadsToAreKeptThroughTheFirstWrite) {
  TempDir dir;
  std::filesystem::create_directories(dir / "dotfiles");
  write_file(dir / "dotfiles" / "settings.json", R"({"notes_days": 365,)");
  std::filesystem::create_directory(dir / "data");
  std::filesystem::create_symlink(dir / "dotfiles" / "settings.json", dir / "data" / "settings.json");
  ASSERT_TRUE(read_settings(dir / "data").unreadable);
  ASSERT_TRUE(write_settings(dir / "data", default_settings(), {.retention_chosen = false}).ok());
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "data" / "settings.json"));
  EXPECT_EQ(read_file(dir / "data" / "settings.json.bad"), R"({"notes_days": 365,)");
  EXPECT_FALSE(read_settings(dir / "data").retention_chosen);
}

using testing::FileSizeLimit;

TEST(WriteSettings, AWriteThatStopsPartWayLeavesThePreviousFileWhole) {
  TempDir dir;
  ASSERT_TRUE(write_settings(dir.path(), default_settings()).ok());
  const std::string before = read_file(dir / "settings.json");
  runtime::Status status;
  {
    FileSizeLimit limit(100);
    status = write_settings(dir.path(), rich_settings());
  }
  ASSERT_FALSE(status.ok());
  EXPECT_THAT(status.error(), HasSubstr("File too large"));
  EXPECT_EQ(read_file(dir / "settings.json"), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

}  // namespace
}  // namespace tirnel::settings
