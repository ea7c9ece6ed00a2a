// The setup step on the in-memory host with a data folder of its own per start. The
// process log is opened once for the whole test program (LogWatch), so each test reads
// the lines written during its own start. As in the program, the threads and tasks the
// setup step starts are never stopped, so every application and its data folder are kept
// until the test program ends.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <future>
#include <map>
#include <cstdlib>

#include "actions/email.h"
#include "actions/run_voice_action.h"
#include "actions/voice_action.h"
#include "cloud/selected_workspace.h"
#include "json/json.h"
#include "main/dispatch.h"
#include "main/history_pruning.h"
#include "main/setup.h"
#include "main/shell_context.h"
#include "notes/store.h"
#include "peers/cloud_service.h"
#include "peers/meetings_service.h"
#include "platform_fake/fake_credential_store.h"
#include "runtime/clock.h"
#include "runtime/virtual_clock.h"
#include "settings/credentials.h"
#include "settings/history.h"
#include "settings/json_forms.h"
#include "settings/settings_file.h"
#include "settings/usage.h"
#include "shell/app.h"
#include "shell/headless_host.h"
#include "state/app_state.h"
#include "support/eventually.h"
#include "support/file_size_limit.h"
#include "support/process_log.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "update/pending.h"

namespace tirnel::main {
namespace {

namespace fs = std::filesystem;
constexpr std::uint64_t hour = 3'600'000;

// The folder of every test's home, kept with everything in it until the test program ends.
const fs::path& homes() {
  static testing::TempDir* const folder = new testing::TempDir;
  return folder->path();
}

fs::path fresh_home() {
  static int next = 0;
  fs::path home = homes() / std::to_string(next++);
  fs::create_directories(home);
  return home;
}

std::vector<std::unique_ptr<shell::App>>& kept_apps() {
  static auto* const apps = new std::vector<std::unique_ptr<shell::App>>;
  return *apps;
}

std::vector<std::unique_ptr<BackgroundWork>>& kept_background() {
  static auto* const background = new std::vector<std::unique_ptr<BackgroundWork>>;
  return *background;
}

// The kept apps' threads (a start's first pruning pass, its hook loop) still run when the test
// program ends, and were seen calling into objects the exit had already destroyed. Once every
// test has run, the program is made to end without destroying anything: registered then, the
// handler runs before the destructors of everything the tests brought up. It removes the
// folders the tests wrote in, which no destructor will.
class EndWithoutDestroying : public ::testing::Environment {
 public:
  void TearDown() override {
    std::atexit([] {
      // The kept apps' threads may still be writing there: a few tries.
      std::error_code ignored;
      for (int tries = 0; tries < 5 && fs::exists(homes(), ignored); ++tries) fs::remove_all(homes(), ignored);
      testing::remove_process_log();
      std::fflush(nullptr);
      std::_Exit(::testing::UnitTest::GetInstance()->Passed() ? 0 : 1);
    });
  }
};
[[maybe_unused]] ::testing::Environment* const end_without_destroying =
    ::testing::AddGlobalTestEnvironment(new EndWithoutDestroying);

class Setup : public ::testing::Test {
 protected:
  Setup() : home(fresh_home()), credentials_(store) {
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    unsetenv("TIRNEL_API_BASE");
  }
  ~Setup() override { unsetenv("XDG_DATA_HOME"); }

  fs::path data() const { return home / "app.tirnel.desktop"; }

  // Runs the start with these arguments until the setup step has returned; the exit code.
  int start(std::vector<std::string> args = {"tirnel"}) {
    auto fake = std::make_unique<shell::HeadlessHost>();
    host = fake.get();
    prepare(*host);
    shell::Context context = build_shell_context();
    context.plugins = plugins;
    kept_apps().push_back(std::make_unique<shell::App>(std::move(context), std::move(fake), handle_command));
    app = kept_apps().back().get();
    host->post([this] { app->exit(0); });
    kept_background().push_back(std::make_unique<BackgroundWork>());
    BackgroundWork* background = kept_background().back().get();
    return app->run([args, background](shell::App& running) { return setup_app(running, args, *background); });
  }

  bool main_window_shown() const { return host->windows.contains("main") && host->windows.at("main").visible; }
  void write_data_file(const std::string& name, const std::string& content) {
    fs::create_directories((data() / name).parent_path());
    testing::write_file(data() / name, content);
  }
  std::shared_ptr<state::AppState> state() const { return app->state<state::AppState>(); }
  // The dictation language picked in the settings view of the last start.
  void save_language(const std::string& language) {
    settings::Settings saved = state()->settings.copy();
    saved.language = language;
    const auto answer = host->invoke("main", "save_settings", {{"settings", nlohmann::json::parse(json::to_text(saved))}});
    ASSERT_TRUE(answer && answer->resolved) << (answer ? answer->value.dump() : "no answer");
  }

  testing::LogWatch log;
  fs::path home;
  platform_fake::FakeCredentialStore store;
  std::function<void(shell::HeadlessHost&)> prepare = [](shell::HeadlessHost&) {};
  nlohmann::json plugins = nlohmann::json::object();
  shell::HeadlessHost* host = nullptr;
  shell::App* app = nullptr;

 private:
  platform::ScopedCredentialStore credentials_;
};

TEST_F(Setup, FirstStartCreatesTheFolderLogsAndShowsTheMainWindow) {
  ASSERT_FALSE(fs::exists(data()));
  EXPECT_EQ(start(), 0);
  EXPECT_TRUE(fs::is_directory(data()));
  EXPECT_EQ(fs::status(data()).permissions(), fs::perms::owner_all);
  EXPECT_NE(log.new_lines().find("UTC  Tirnel 0.2.31 started (hosted edition)\n"), std::string::npos);
  EXPECT_EQ(log.new_lines().find("task debug log on"), std::string::npos);
  ASSERT_TRUE(state());
  EXPECT_EQ(state()->data_dir, data());
  settings::Settings defaults = settings::default_settings();
  settings::pin_product_name(defaults);
  EXPECT_EQ(state()->settings.copy(), defaults);
  EXPECT_EQ(state()->usage.copy(), settings::Usage{});
  EXPECT_TRUE(state()->history.copy().empty());
  EXPECT_FALSE(fs::exists(data() / "history.json"));
  EXPECT_FALSE(state()->busy.load());
  EXPECT_TRUE(host->windows.at("pill").position.has_value());
  EXPECT_TRUE(host->tray.has_value());
  EXPECT_TRUE(main_window_shown());
  EXPECT_EQ(cloud::selected_workspace().load(), 0u);
}

struct LoginStart {
  bool background;
  bool session;
  bool onboarded;
  bool shown;
};

TEST_F(Setup, OnlyASignedInOnboardedStartAtLoginStaysInTheTray) {
  const std::vector<LoginStart> cases = {
      {true, true, true, false}, {true, true, false, true},  {true, false, true, true},
      {false, true, true, true}, {false, false, false, true},
  };
  for (const LoginStart& c : cases) {
    settings::Settings stored = settings::default_settings();
    stored.onboarded = c.onboarded;
    fs::create_directories(data());
    ASSERT_TRUE(settings::write_settings(data(), stored));
    ASSERT_TRUE(settings::store_credential("session", c.session ? "token" : ""));
    std::vector<std::string> args{"tirnel"};
    if (c.background) args.push_back("--background");
    EXPECT_EQ(start(args), 0);
    EXPECT_EQ(main_window_shown(), c.shown) << c.background << c.session << c.onboarded;
    EXPECT_TRUE(host->tray.has_value());
  }
}

TEST_F(Setup, PrivacyEmptiesTheHistoryFileAtEveryStart) {
  settings::Settings stored = settings::default_settings();
  stored.privacy = true;
  fs::create_directories(data());
  ASSERT_TRUE(settings::write_settings(data(), stored));
  const std::uint64_t now = runtime::now_millis();
  ASSERT_TRUE(settings::write_history(data(), {{.at = now, .text = "kept before"}}));
  EXPECT_EQ(start(), 0);
  EXPECT_TRUE(state()->history.copy().empty());
  EXPECT_EQ(testing::read_file(data() / "history.json"), "[]");
  // Already empty: written all the same.
  fs::remove(data() / "history.json");
  EXPECT_EQ(start(), 0);
  EXPECT_EQ(testing::read_file(data() / "history.json"), "[]");
}

struct Retention {
  std::uint32_t history_hours;
  std::uint64_t kept_age;     // an item this old stays
  std::uint64_t dropped_age;  // an item this old goes
};

TEST_F(Setup, HistoryOlderThanTheRetentionIsDroppedAndTheFileRewritten) {
  // Kept: the threads started here go on waiting on it.
  auto* clock = new runtime::VirtualClock;
  runtime::ScopedClock scoped(*clock);
  const std::uint64_t now = runtime::now_millis();
  const std::vector<Retention> cases = {{0, hour, hour + 1}, {48, 24 * hour, 24 * hour + 1}, {5, 5 * hour, 5 * hour + 1}};
  for (const Retention& c : cases) {
    settings::Settings stored = settings::default_settings();
    stored.history_hours = c.history_hours;
    fs::create_directories(data());
    ASSERT_TRUE(settings::write_settings(data(), stored));
    ASSERT_TRUE(settings::write_history(data(), {{.at = now - c.kept_age, .text = "stays"},
                                                 {.at = now - c.dropped_age, .text = "goes"}}));
    EXPECT_EQ(start(), 0);
    settings::History history = state()->history.copy();
    ASSERT_EQ(history.size(), 1u) << c.history_hours;
    EXPECT_EQ(history[0].text, "stays");
    EXPECT_EQ(settings::read_history(data()).record, history);
  }
}

TEST_F(Setup, HistoryWithNothingOldIsNotRewritten) {
  fs::create_directories(data());
  const std::string stored = "[ {\"at\": " + std::to_string(runtime::now_millis()) +
                             ", \"app\": \"\", \"text\": \"t\", \"words\": 1, \"cost\": 0} ]";
  write_data_file("history.json", stored);
  EXPECT_EQ(start(), 0);
  EXPECT_EQ(state()->history.copy().size(), 1u);
  EXPECT_EQ(testing::read_file(data() / "history.json"), stored);
}

TEST_F(Setup, ADebugTasksMarkerFileOrFolderIsLogged) {
  const std::string line = "task debug log on (" + (data() / "task-debug.log").string() + ")\n";
  write_data_file("debug-tasks", "");
  testing::LogWatch with_file;
  EXPECT_EQ(start(), 0);
  EXPECT_NE(with_file.new_lines().find(line), std::string::npos) << with_file.new_lines();
  fs::remove(data() / "debug-tasks");
  fs::create_directory(data() / "debug-tasks");
  testing::LogWatch with_folder;
  EXPECT_EQ(start(), 0);
  EXPECT_NE(with_folder.new_lines().find(line), std::string::npos) << with_folder.new_lines();
}

// The defaults that stand in for a damaged settings.json, saved by any change, say nothing of
// how long the user keeps meetings at the next start either; a retention set in the settings
// does.
TEST_F(Setup, ARetentionStandingInForAnUnreadableSettingsFileIsNotTheUsersAtLaterStarts) {
  const std::string damaged = R"({"notes_days": 365,)";
  write_data_file("settings.json", damaged);
  EXPECT_EQ(start(), 0);
  EXPECT_FALSE(state()->notes_retention_chosen);
  EXPECT_EQ(testing::read_file(data() / "settings.json.bad"), damaged);

  settings::Settings saved = state()->settings.copy();
  saved.language = "de";
  ASSERT_TRUE(state::store_settings(*state(), saved));
  EXPECT_EQ(start(), 0);
  EXPECT_EQ(state()->settings.copy().language, "de");
  EXPECT_FALSE(state()->notes_retention_chosen) << "a save of the stand-in is no choice of the retention";

  settings::mark_retention_chosen(data());
  EXPECT_EQ(start(), 0);
  EXPECT_TRUE(state()->notes_retention_chosen);
  fs::remove(data() / "settings.json");
  EXPECT_EQ(start(), 0);
  EXPECT_TRUE(state()->notes_retention_chosen) << "no file is a first start";
}

// Record files that can't be read for the moment at start (here: links to a file whose every
// read fails with an input/output error, as a bad sector does) are neither damaged nor missing:
// the run starts on the defaults and says so once in a window, a save and a dictation's counts
// meanwhile fail rather than write over them, and once they read again the counts go in with
// what they held, and the next start has the user's settings whole.
TEST_F(Setup, RecordFilesThatCantBeReadForNowAtStartAreToldAndNeverWrittenOver) {
  const std::string users = R"({"language": "de", "vocabulary": ["Okonkwo"], "onboarded": true})";
  settings::Usage usage;
  settings::record_dictation(usage, "2026-12-24", {.category = "other", .words = 900});
  const settings::History history = {{runtime::now_millis() - 1000, "Slack", "kept", "", "dictation", 1, 0.0}};
  const std::map<std::string, std::string> files = {{"settings.json", users},
                                                    {"usage.json", json::to_text(usage)},
                                                    {"history.json", json::to_text(history)}};
  fs::create_directories(data());
  for (const auto& [name, content] : files) fs::create_symlink("/proc/self/mem", data() / name);
  EXPECT_EQ(start(), 0);
  ASSERT_EQ(host->messages.size(), 1u);
  EXPECT_EQ(host->messages[0].text,
            "Tirnel couldn't read your settings (Input/output error) and runs on the default settings; settings.json "
            "is left as it is. Restart Tirnel to use your settings.");
  const std::string lines = log.new_lines();
  for (const auto& [name, content] : files) {
    EXPECT_THAT(lines, ::testing::HasSubstr(name + " can't be read right now (Input/output error)")) << name;
  }
  EXPECT_FALSE(state()->notes_retention_chosen);

  settings::Settings changed = state()->settings.copy();
  changed.language = "fr";
  const auto save = [&] {
    return host->invoke("main", "save_settings", {{"settings", nlohmann::json::parse(json::to_text(changed))}});
  };
  const auto dictation = [&] {
    std::vector<runtime::Status> written;
    {
      auto counted = state()->usage.lock();
      settings::record_dictation(*counted, "2026-12-26", {.category = "other", .words = 100});
      written.push_back(state::store_usage(*state(), *counted));
    }
    auto items = state()->history.lock();
    settings::add_to_history(*items, {runtime::now_millis(), "Notepad", "new", "", "dictation", 1, 0.0}, 24,
                             runtime::now_millis());
    written.push_back(state::store_history(*state(), *items));
    return written;
  };
  auto saved = save();
  ASSERT_TRUE(saved);
  EXPECT_FALSE(saved->resolved);
  EXPECT_EQ(saved->value, "Couldn't save the settings: settings.json can't be read right now (Input/output error), "
                          "and saving would lose what it holds.");
  for (const runtime::Status& written : dictation()) EXPECT_FALSE(written.ok());
  for (const auto& [name, content] : files) {
    EXPECT_TRUE(fs::is_symlink(data() / name)) << name;
    EXPECT_FALSE(fs::exists(fs::symlink_status(data() / (name + ".bad")))) << name;
  }

  // The files read again.
  for (const auto& [name, content] : files) {
    fs::remove(data() / name);
    testing::write_file(data() / name, content);
  }
  saved = save();
  ASSERT_TRUE(saved);
  EXPECT_FALSE(saved->resolved);
  EXPECT_EQ(saved->value, std::string(settings::unread_settings_kept));
  for (const runtime::Status& written : dictation()) EXPECT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(testing::read_file(data() / "settings.json"), users);

  EXPECT_EQ(start(), 0);
  const settings::Settings restarted = state()->settings.copy();
  EXPECT_EQ(restarted.language, "de");
  EXPECT_EQ(restarted.vocabulary, (std::vector<std::string>{"Tirnel", "Okonkwo"}));
  EXPECT_TRUE(state()->notes_retention_chosen);
  EXPECT_EQ(state()->usage.copy().words, 1100u);
  const settings::History items = state()->history.copy();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items.back().text, "kept");
}

// A full disk when the damaged settings.json is found leaves its stand-in unmarked. The first
// save once there is room marks it, so the start after it removes no meeting of the year the
// user kept.
TEST_F(Setup, AStandInThatAFullDiskLeftUnmarkedRemovesNoMeetingAfterASaveAndARestart) {
  write_data_file("settings.json", R"({"notes_days": 365, "language": "en",)");
  const notes::Note budget{.id = runtime::now_millis() - 200 * 24 * hour};
  ASSERT_TRUE(notes::save_note(data(), budget));
  const fs::path note = data() / "notes" / (std::to_string(budget.id) + ".json");
  {
    testing::FileSizeLimit full_disk(0);
    EXPECT_EQ(start(), 0);
  }
  ASSERT_FALSE(fs::exists(data() / "settings.json.stand-in"));
  ASSERT_NO_FATAL_FAILURE(save_language("de"));

  EXPECT_EQ(start(), 0);
  EXPECT_EQ(state()->settings.copy().language, "de");
  EXPECT_FALSE(state()->notes_retention_chosen);
  prune_meeting_notes(*state());
  EXPECT_TRUE(fs::exists(note));
}

// Settings kept among the dotfiles on another file system, damaged: the start copies their
// bytes, and the first save goes through the link with the user's words in the copy. Where the
// disk has no room for a copy, the save goes in place of the link and the damaged file keeps
// them.
TEST_F(Setup, ADamagedLinkedSettingsFileOnAnotherFileSystemKeepsTheUsersWordsThroughASave) {
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
  testing::TempDir dotfiles("/dev/shm");
  const fs::path target = dotfiles / "settings.json";
  const std::string damaged = R"({"vocabulary": ["Kubernetes", "Okonkwo"], "language": "en",)";
  fs::create_directories(data());
  if (testing::on_one_file_system(data(), dotfiles.path())) GTEST_SKIP() << "/dev/shm shares the file system";
  for (const bool full_disk : {false, true}) {
    SCOPED_TRACE(full_disk ? "no room for a copy" : "room for a copy");
    testing::write_file(target, damaged);
    fs::remove(data() / "settings.json");
    fs::remove(data() / "settings.json.bad");
    fs::create_symlink(target, data() / "settings.json");
    {
      std::optional<testing::FileSizeLimit> limit;
      if (full_disk) limit.emplace(0);
      EXPECT_EQ(start(), 0);
    }
    ASSERT_NO_FATAL_FAILURE(save_language("de"));

    EXPECT_EQ(start(), 0);
    EXPECT_EQ(state()->settings.copy().language, "de");
    EXPECT_EQ(testing::read_file(full_disk ? target : data() / "settings.json.bad"), damaged);
    EXPECT_EQ(fs::is_symlink(data() / "settings.json"), !full_disk);
  }
}

// Writes cut off with the program leave their temporary files; the next start removes
// them, and only them.
// The id of a process that has ended.
pid_t ended_process() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

TEST_F(Setup, TheTemporaryFilesOfInterruptedSavesAreRemovedAtStart) {
  const std::string own = std::to_string(::getpid());
  const std::string gone = std::to_string(ended_process());
  const std::string alive = std::to_string(::getppid());  // another instance, still ending
  const std::vector<std::string> left_over = {".history.json." + gone + "-0.tmp", ".usage.json." + gone + "-17.tmp",
                                              ".reminders.json.99999999999-3.tmp", "notes/123.tmp",
                                              "notes/18446744073709551615.tmp"};
  const std::vector<std::string> not_ours = {
      ".settings.json." + own + "-0.tmp",  // a write of this very process
      ".settings.json." + alive + "-4.tmp", "notes/456.tmp",  // saves of another process under way
      "history.json.4242-0.tmp", ".history.json.4242.tmp", ".history.json.4242-x.tmp", "..4242-0.tmp",
      ".usage.json.4242-0.tmp.bak", "other.tmp", "notes/0123.tmp", "notes/123.json", "notes/x123.tmp",
      "notes/.123.json.4242-0.tmp", "models/.model.bin.4242-0.tmp"};
  for (const std::string& name : left_over) write_data_file(name, "partial");
  for (const std::string& name : not_ours) write_data_file(name, "kept");
  // A save of a note names no process: one written lately may be under way.
  for (const std::string& name : {"notes/123.tmp", "notes/18446744073709551615.tmp"}) {
    fs::last_write_time(data() / name, fs::file_time_type::clock::now() - std::chrono::hours(1));
  }
  fs::last_write_time(data() / "notes/456.tmp", fs::file_time_type::clock::now() - std::chrono::minutes(1));
  fs::create_directory(data() / (".usage.json." + gone + "-1.tmp"));
  fs::create_symlink(data() / "other.tmp", data() / (".usage.json." + gone + "-2.tmp"));

  EXPECT_EQ(start(), 0);
  for (const std::string& name : left_over) EXPECT_FALSE(fs::exists(data() / name)) << name;
  for (const std::string& name : not_ours) EXPECT_TRUE(fs::exists(data() / name)) << name;
  EXPECT_TRUE(fs::is_directory(data() / (".usage.json." + gone + "-1.tmp")));
  EXPECT_TRUE(fs::is_symlink(data() / (".usage.json." + gone + "-2.tmp")));
  EXPECT_NE(log.new_lines().find("removed 5 temporary files of interrupted saves"), std::string::npos) << log.new_lines();
}

// Sparse files stand for records larger than memory: each is refused and the start goes on.
TEST_F(Setup, RecordFilesLargerThanMemoryGiveTheDefaults) {
  const char* const names[] = {"settings.json", "usage.json", "history.json"};
  for (const char* name : names) {
    write_data_file(name, "");
    fs::resize_file(data() / name, std::uintmax_t{1} << 40);
  }
  EXPECT_EQ(start(), 0);
  EXPECT_FALSE(state()->notes_retention_chosen);
  EXPECT_EQ(state()->usage.copy(), settings::Usage{});
  EXPECT_TRUE(state()->history.copy().empty());
  for (const char* name : names) fs::remove(data() / name);
  fs::remove(data() / "settings.json.bad");
  fs::remove(data() / "settings.json.stand-in");
}

// A disk that is read-only or has no room left: the start goes on, and says why the data
// folder is missing or unlocked rather than only that a file is not there.
TEST_F(Setup, ADataFolderThatCannotBeMadeOrLockedLeavesTheStartToGoOn) {
  struct Case {
    const char* name;
    std::function<void()> spoil;
    std::string told;
  };
  const std::vector<Case> cases = {
      {"the folder can't be made",
       [this] {
         fs::create_symlink(home / "gone", home / "data");  // the folder's parent leads nowhere
         setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
       },
       "data folder: couldn't create " + (home / "data" / "app.tirnel.desktop").string() + ": Not a directory\n"},
      {"its lock can't be made",
       [this] { fs::create_directories(data() / "instance.lock"); },
       "data folder: the lock " + (data() / "instance.lock").string() + " can't be taken (Is a directory); going on "
       "without it\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.spoil();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(start(), 0);
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), ::testing::HasSubstr(c.told));
    EXPECT_TRUE(state());
    setenv("XDG_DATA_HOME", home.c_str(), 1);
  }
  EXPECT_NE(log.new_lines().find(" can't be taken (Is a directory); going on without it"), std::string::npos);
}

// The data folder of a home shared by two PCs, held by the instance of the other: no wait for
// it to end, since it is not ending.
TEST_F(Setup, ADataFolderHeldUnderAnotherInstanceSocketEndsTheStartAtOnce) {
  fs::create_directories(data());
  const int holder = ::open((data() / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  const std::string note = "other-pc\n/run/user/1000/app.tirnel.desktop.sock\n";
  ASSERT_EQ(::write(holder, note.data(), note.size()), static_cast<ssize_t>(note.size()));
  ::testing::internal::CaptureStderr();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(start(), 101);
  const auto waited = std::chrono::steady_clock::now() - started;
  ::close(holder);
  const std::string said = "Tirnel already runs on other-pc with the data folder " + data().string() + ".";
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Failed to setup app: " + said + "\n");
  ASSERT_EQ(host->messages.size(), 1u);
  EXPECT_EQ(host->messages[0].text, said);
  EXPECT_LT(waited, std::chrono::seconds(5));
  EXPECT_EQ(log.new_lines().find("waiting for the Tirnel that is still ending"), std::string::npos);
}

TEST_F(Setup, TheStoredWorkspaceIsSelected) {
  ASSERT_TRUE(settings::store_credential("workspace", "+42"));
  EXPECT_EQ(start(), 0);
  EXPECT_EQ(cloud::selected_workspace().load(), 42u);
  ASSERT_TRUE(settings::store_credential("workspace", "42 "));
  EXPECT_EQ(start(), 0);
  EXPECT_EQ(cloud::selected_workspace().load(), 0u);
}

TEST_F(Setup, AFailingStepEndsTheStart) {
  const std::vector<std::pair<std::function<void(shell::HeadlessHost&)>, std::string>> cases = {
      {[](shell::HeadlessHost& fake) { fake.fail_tray = "no tray host"; }, "Failed to setup app: no tray host\n"},
      {[](shell::HeadlessHost& fake) { fake.fail_monitor_query = "no monitor"; }, "Failed to setup app: no monitor\n"},
  };
  for (const auto& [failure, message] : cases) {
    prepare = failure;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(start(), 101);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), message);
  }
}

TEST_F(Setup, OnlyAnUpdaterConfigurationStartsTheUpdateCheck) {
  EXPECT_EQ(start(), 0);
  EXPECT_FALSE(app->state<update::Pending>());
  plugins["updater"] = {{"endpoints", {"https://updates.invalid/stable/latest.json"}}};
  EXPECT_EQ(start(), 0);
  ASSERT_TRUE(app->state<update::Pending>());
  EXPECT_EQ(update::pending_version(*app), std::nullopt);
}

TEST_F(Setup, TheConnectionToTheCloudServiceIsOpenedWithOneHeadRequest) {
  peers::CloudService cloud;
  setenv("TIRNEL_API_BASE", cloud.base_address().c_str(), 1);
  EXPECT_EQ(start(), 0);
  ASSERT_TRUE(cloud.wait_for_requests(1));
  auto requests = cloud.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "HEAD");
  EXPECT_EQ(requests[0].target, "/");
  for (const auto& [name, value] : requests[0].headers) EXPECT_NE(name, "Authorization");
}

TEST_F(Setup, StoringAndDeletingANoteReachTheCloudCopy) {
  peers::CloudService cloud;
  peers::MeetingsService meetings{cloud};
  setenv("TIRNEL_API_BASE", cloud.base_address().c_str(), 1);
  ASSERT_TRUE(settings::store_credential("session", "tok"));
  EXPECT_EQ(start(), 0);
  // Made now: the start's first pruning pass, which may still run, removes notes past the
  // retention, and a note's id is its creation time.
  notes::Note note;
  note.id = runtime::now_millis();
  ASSERT_TRUE(notes::store_note(data(), note));
  EXPECT_TRUE(testing::eventually([&] { return meetings.uploads().size() == 1; }));
  ASSERT_TRUE(notes::notes_delete(data(), note.id));
  EXPECT_TRUE(testing::eventually([&] {
    return meetings.meeting_deletions() == std::vector<std::string>{std::to_string(note.id)} &&
           meetings.meetings().at(note.id).deleted;
  }));
}

// The program ends while a deletion is on its way: the next start sends it again, so the
// meeting does not come back to this PC or stay on the others.
TEST_F(Setup, ADeletionThatHadNotReachedTheCloudAtTheQuitIsSentAtTheNextStart) {
  peers::CloudService cloud;
  peers::MeetingsService meetings{cloud};
  std::promise<void> quit;
  struct Release {
    std::promise<void>& quit;
    ~Release() { quit.set_value(); }
  } release{quit};  // before the service goes
  setenv("TIRNEL_API_BASE", cloud.base_address().c_str(), 1);
  ASSERT_TRUE(settings::store_credential("session", "tok"));
  EXPECT_EQ(start(), 0);
  notes::Note note;
  note.id = runtime::now_millis();
  note.notes = "notes";
  ASSERT_TRUE(notes::store_note(data(), note));
  ASSERT_TRUE(testing::eventually([&] { return meetings.uploads().size() == 1; }));
  const std::string path = "/v1/meetings/" + std::to_string(note.id);
  cloud.answer_next(path, {{.hold = [ended = quit.get_future().share()] { ended.wait(); }}});
  ASSERT_TRUE(notes::notes_delete(data(), note.id));
  ASSERT_TRUE(testing::eventually([&] {
    const auto requests = cloud.requests();
    return std::any_of(requests.begin(), requests.end(),
                       [&](const peers::CloudRequest& request) { return request.method == "DELETE"; });
  }));

  // The first program's answer never comes: it is gone as far as the cloud can tell.
  EXPECT_EQ(start(), 0);
  EXPECT_TRUE(testing::eventually([&] { return meetings.meetings().at(note.id).deleted; }));
  EXPECT_EQ(meetings.meeting_deletions(), std::vector<std::string>{std::to_string(note.id)});
}

TEST_F(Setup, ScreenTasksAndReadingAloudAreWiredToTheVoiceActions) {
  EXPECT_EQ(start(), 0);
  // Neither action gets far without a service, but each must fail in its own module.
  const std::vector<std::pair<actions::VoiceAction, std::string>> cases = {
      {{.kind = "read", .said = "read this to me"}, "Couldn't start reading."},
      {{.kind = "task", .said = "sort my inbox", .task = "t1"},
       "This copy of Tirnel has no service address, so it can't sign in."},
  };
  for (const auto& [action, error] : cases) {
    auto done = testing::run_task(actions::run_voice_action(*app, action, "test"));
    ASSERT_FALSE(done) << action.kind;
    EXPECT_EQ(done.error(), error) << action.kind;
  }
}

// The mail client "auto" names, which also picks an event's draft, follows the calendars.
TEST_F(Setup, TheCalendarConnectionsReachTheMailClientChoice) {
  ASSERT_TRUE(settings::store_credential("calendar:microsoft", R"({"email":"dana@example.com","refresh_token":"r"})"));
  EXPECT_EQ(start(), 0);
  EXPECT_EQ(actions::email_client(*app, ""), "outlook");
}

}  // namespace
}  // namespace tirnel::main
