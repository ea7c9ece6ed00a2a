#include "notes/store.h"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <thread>
#include <tuple>
#include <vector>

#include "json/writer.h"
#include "notes/followups.h"
#include "notes/meeting_cloud.h"
#include "notes/note_files.h"
#include "notes/note_record.h"
#include "notes/deleted_meetings.h"
#include "notes/prune.h"
#include "runtime/virtual_clock.h"
#include "support/address_space.h"
#include "support/descriptors.h"
#include "support/file_size_limit.h"
#include "support/process_log.h"
#include "support/temp_dir.h"

namespace tirnel::notes {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Records what the store hands to the cloud.
class RecordingCloud : public MeetingCloud {
 public:
  void queue_meeting_upload(std::uint64_t id, UploadLane lane) override { uploads.emplace_back(id, lane); }
  void delete_remote_meeting(std::uint64_t id) override { deletions.push_back(id); }
  std::vector<std::pair<std::uint64_t, UploadLane>> uploads;
  std::vector<std::uint64_t> deletions;
};

class Store : public ::testing::Test {
 protected:
  void SetUp() override { install_meeting_cloud(cloud); }
  void TearDown() override { install_meeting_cloud(nullptr); }

  fs::path file(const std::string& name) const { return data.path() / "notes" / name; }
  void put(const std::string& name, const std::string& content) {
    fs::create_directories(data.path() / "notes");
    write_file(file(name), content);
  }
  Note saved(std::uint64_t id) {
    Note note;
    note.id = id;
    note.title = "Note " + std::to_string(id);
    EXPECT_TRUE(save_note(data.path(), note).ok());
    return note;
  }
  std::vector<std::string> folder_names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(data.path() / "notes")) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir data;
  std::shared_ptr<RecordingCloud> cloud = std::make_shared<RecordingCloud>();
  runtime::VirtualClock clock;
  runtime::ScopedClock scoped{clock};
};

TEST_F(Store, SavingTwiceLeavesOnePrettyFileAndNoTemporary) {
  auto note = saved(17);
  note.title = "Second";
  ASSERT_TRUE(save_note(data.path(), note).ok());
  EXPECT_EQ(folder_names(), std::vector<std::string>{"17.json"});
  EXPECT_EQ(read_file(file("17.json")), tirnel::json::to_text(note, tirnel::json::Layout::Pretty));
  EXPECT_EQ(note.updated, 0u);
}

TEST_F(Store, AFailedWriteOrRenameLeavesThePreviousFileWhole) {
  saved(3);
  const auto before = read_file(file("3.json"));
  Note changed;
  changed.id = 3;
  changed.title = "changed";

  fs::create_directory(file("3.tmp"));  // the temporary cannot be opened
  auto failed_write = save_note(data.path(), changed);
  ASSERT_FALSE(failed_write.ok());
  EXPECT_EQ(failed_write.error(), "Is a directory");
  EXPECT_EQ(read_file(file("3.json")), before);

  fs::remove(file("3.tmp"));
  fs::remove(file("3.json"));
  fs::create_directories(file("3.json") / "inside");  // the rename cannot replace it
  auto failed_rename = store_note(data.path(), changed);
  ASSERT_FALSE(failed_rename.ok());
  EXPECT_FALSE(fs::exists(file("3.tmp")));  // a failed save leaves nothing behind
  EXPECT_TRUE(cloud->uploads.empty());
}

TEST_F(Store, ALinkOrFileLeftAtTheTemporaryNameIsReplacedNeverFollowed) {
  testing::TempDir elsewhere;
  const fs::path target = elsewhere.path() / "target";
  testing::write_file(target, "not yours");
  saved(4);
  fs::create_symlink(target, file("4.tmp"));
  Note changed;
  changed.id = 4;
  changed.title = "changed";
  ASSERT_TRUE(save_note(data.path(), changed).ok());
  EXPECT_EQ(read_file(target), "not yours");
  EXPECT_FALSE(fs::is_symlink(file("4.json")));
  EXPECT_EQ(read_file(file("4.json")), tirnel::json::to_text(changed, tirnel::json::Layout::Pretty));
  EXPECT_FALSE(fs::exists(file("4.tmp")));

  testing::write_file(file("4.tmp"), "left by a crash");
  ASSERT_TRUE(save_note(data.path(), changed).ok());
  EXPECT_EQ(folder_names(), std::vector<std::string>{"4.json"});
  EXPECT_EQ(fs::status(data.path() / "notes").permissions(), fs::perms::owner_all);
}

TEST_F(Store, ConcurrentSavesOfOneNoteNeverPutATornFileInPlace) {
  std::atomic<bool> done{false};
  std::atomic<int> unreadable{0};
  std::thread reader([&] {
    while (!done) {
      auto content = read_file(file("9.json"));
      if (!content.empty() && !deserialize_note(content).ok()) ++unreadable;
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w) {
    writers.emplace_back([&, w] {
      Note note;
      note.id = 9;
      for (int i = 0; i < 40; ++i) {
        note.notes = std::string(20'000 + 3'000 * w + i, static_cast<char>('a' + w));
        EXPECT_TRUE(save_note(data.path(), note).ok());
      }
    });
  }
  for (auto& writer : writers) writer.join();
  done = true;
  reader.join();
  EXPECT_EQ(unreadable, 0);
  EXPECT_TRUE(deserialize_note(read_file(file("9.json"))).ok());
}

// Savers of one note racing its deletion, round after round: once the deletion has answered, no
// save of theirs succeeds and the file stays gone, whichever of them checked the list just
// before it.
TEST(ConcurrentSaves, ADeletionAmongSavesOfItsNoteAlwaysWins) {
  TempDir data(fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path());
  for (std::uint64_t id = 1; id <= 40; ++id) {
    SCOPED_TRACE(id);
    Note note;
    note.id = id;
    ASSERT_TRUE(save_note(data.path(), note).ok());
    std::atomic<bool> deleted{false};
    std::atomic<int> after{0};
    std::atomic<int> refused{0};
    std::vector<std::thread> savers;
    for (int s = 0; s < 3; ++s) {
      savers.emplace_back([&, note]() mutable {
        for (int i = 0; i < 5000 && refused.load() < 3; ++i) {
          const bool known = deleted.load();
          auto saved = save_note(data.path(), note);
          if (saved.ok() && known) ++after;
          if (!saved.ok()) {
            EXPECT_EQ(saved.error(), kNoteDeleted);
            ++refused;
          }
        }
      });
    }
    std::this_thread::yield();
    ASSERT_TRUE(notes_delete(data.path(), id).ok());
    deleted = true;
    for (auto& saver : savers) saver.join();
    EXPECT_EQ(after, 0);
    EXPECT_FALSE(fs::exists(data.path() / "notes" / (std::to_string(id) + ".json")));
  }
}

// Eight savers of one note, 1,000 saves each, on a memory-backed folder so that the synced
// writes cost little: every save takes its turn, and the last one stands whole with no
// temporary file left beside it.
TEST(ConcurrentSaves, EightThreadsSavingOneNoteLeaveOneReadableFile) {
  TempDir data(fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path());

  std::vector<std::thread> savers;
  std::atomic<int> failed{0};
  for (int s = 0; s < 8; ++s) {
    savers.emplace_back([&, s] {
      Note note;
      note.id = 77;
      for (int i = 0; i < 1000; ++i) {
        note.title = fmt::format("saver {} save {}", s, i);
        note.notes = std::string(static_cast<std::size_t>(1000 + 500 * s + i), static_cast<char>('a' + s));
        if (!save_note(data.path(), note).ok()) ++failed;
      }
    });
  }
  for (auto& saver : savers) saver.join();
  EXPECT_EQ(failed, 0);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(data.path() / "notes")) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"77.json"});
  auto note = deserialize_note(read_file(data.path() / "notes" / "77.json"));
  ASSERT_TRUE(note.ok()) << note.error();
  EXPECT_TRUE(note->title.ends_with("save 999")) << note->title;
}

TEST_F(Store, StoringStampsTheTimeAndQueuesTheUploadAheadOfASyncs) {
  Note note;
  note.id = 4;
  ASSERT_TRUE(store_note(data.path(), note).ok());
  EXPECT_EQ(note.updated, runtime::now_millis());
  EXPECT_EQ(cloud->uploads, (std::vector<std::pair<std::uint64_t, UploadLane>>{{4, UploadLane::stored}}));
}

TEST_F(Store, GettingANoteReportsGoneOrTheReadersFault) {
  saved(8);
  EXPECT_EQ(notes_get(data.path(), 8)->title, "Note 8");
  EXPECT_EQ(notes_get(data.path(), 99).error(), "That note is gone.");
  put("10.json", "{\"title\": \"\xff\"}");
  EXPECT_EQ(notes_get(data.path(), 10).error(), "That note is gone.");
  put("11.json", "{");
  auto broken = notes_get(data.path(), 11);
  ASSERT_FALSE(broken.ok());
  EXPECT_NE(broken.error(), "That note is gone.");
  EXPECT_EQ(read_file(file("11.json")), "{");
}

TEST_F(Store, ListingOnAMissingFolderCreatesItAndIsEmpty) {
  EXPECT_EQ(notes_list(data.path(), std::nullopt), nlohmann::json::array());
  EXPECT_TRUE(fs::is_directory(data.path() / "notes"));
}

TEST_F(Store, ListingTakesReadableJsonFilesNewestFirstUnderTheirOwnIds) {
  saved(5);
  saved(9);
  put("renamed.json", R"({"id": 7, "template": {"name": "Sales"}})");
  put("12.JSON", R"({"id": 12})");
  put("13.json", "not json");
  put(".json", R"({"id": 14})");
  put("15.tmp", R"({"id": 15})");
  put("16.json", R"({"id": 16, "template": "Sales"})");
  put("17.json", R"({"id": 17, "template": {"id": "x"}})");
  const auto list = notes_list(data.path(), std::nullopt);
  std::vector<std::uint64_t> ids;
  for (const auto& item : list) ids.push_back(item["id"]);
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{17, 16, 9, 7, 5}));
  EXPECT_EQ(list[3].dump(), R"({"id":7,"keep":false,"kind":"","seconds":0,"template":"Sales","title":""})");
  EXPECT_TRUE(list[0]["template"].is_null());
  EXPECT_TRUE(list[1]["template"].is_null());
}

TEST_F(Store, KeepingStoresTheMarkAndANewUpdatedTime) {
  saved(20);
  clock.advance(std::chrono::hours(1));
  ASSERT_TRUE(notes_keep(data.path(), 20, true).ok());
  auto note = notes_get(data.path(), 20);
  EXPECT_TRUE(note->keep);
  EXPECT_EQ(note->updated, runtime::now_millis());
  EXPECT_EQ(notes_keep(data.path(), 21, true).error(), "That note is gone.");
}

TEST_F(Store, DeletingStartsTheCloudDeletionOnlyAfterTheFileIsGone) {
  saved(30);
  ASSERT_TRUE(notes_delete(data.path(), 30).ok());
  EXPECT_FALSE(fs::exists(file("30.json")));
  EXPECT_EQ(cloud->deletions, std::vector<std::uint64_t>{30});
  EXPECT_EQ(DeletedMeetings::read(data.path()).value().waiting(), std::set<std::uint64_t>{30}) << "kept until the cloud confirms it";

  auto missing = notes_delete(data.path(), 31);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory");
  EXPECT_EQ(cloud->deletions.size(), 1u);
  EXPECT_FALSE(DeletedMeetings::read(data.path()).value().holds(31));
}

TEST_F(Store, ADamagedListOfWaitingDeletionsIsKeptAsideBeforeTheNextDeletionReplacesIt) {
  const std::string damaged = R"({"deleted": [{"id": 7, "workspace": 0}, )";
  write_file(data.path() / "deleted-meetings.json", damaged);
  saved(30);
  ASSERT_TRUE(notes_delete(data.path(), 30).ok());
  EXPECT_EQ(DeletedMeetings::read(data.path()).value().waiting(), std::set<std::uint64_t>{30});
  EXPECT_EQ(read_file(data.path() / "deleted-meetings.json.bad"), damaged);
}

// A list of waiting deletions that can't be read is not taken for an empty one without a word:
// what is in its place is kept beside it once, with one log line, before the next deletion
// writes the list anew; a save meanwhile reads it without telling again.
TEST_F(Store, AnUnreadableListOfWaitingDeletionsIsKeptAsideOnceAndLogged) {
  const std::string entry = R"({"deleted": [{"id": 7, "workspace": 0}])";
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> make;
    fs::file_type kept;
  };
  const std::vector<Case> cases = {
      {"over its read bound",
       [&](const fs::path& list) {
         std::string padded = entry;
         padded.insert(padded.size() - 2, std::string(std::size_t{9} << 20, ' '));
         write_file(list, padded);
       },
       fs::file_type::regular},
      {"a folder",
       [](const fs::path& list) {
         fs::create_directory(list);
         write_file(list / "inside", "x");
       },
       fs::file_type::directory},
      {"a pipe", [](const fs::path& list) { ASSERT_EQ(::mkfifo(list.c_str(), 0600), 0); }, fs::file_type::fifo},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    TempDir folder;
    const fs::path list = folder.path() / "deleted-meetings.json";
    each.make(list);
    testing::LogWatch log;
    Note note;
    note.id = 30;
    ASSERT_TRUE(save_note(folder.path(), note).ok());
    ASSERT_TRUE(save_note(folder.path(), note).ok());
    ASSERT_TRUE(notes_delete(folder.path(), 30).ok());

    const std::string lines = log.new_lines();
    const std::string told = "notes: deleted-meetings.json can't be read, so it is read as empty; its bytes are kept as "
                             "deleted-meetings.json.bad";
    EXPECT_NE(lines.find(told), std::string::npos) << lines;
    EXPECT_EQ(lines.find(told), lines.rfind(told)) << "told once: " << lines;
    EXPECT_EQ(fs::symlink_status(folder.path() / "deleted-meetings.json.bad").type(), each.kept);
    if (each.kept == fs::file_type::regular) {
      EXPECT_EQ(fs::file_size(folder.path() / "deleted-meetings.json.bad"), entry.size() + (std::size_t{9} << 20));
    }
    EXPECT_EQ(DeletedMeetings::read(folder.path()).value().waiting(), std::set<std::uint64_t>{30});
  }
}

// A list of deleted meetings that can't be read for the moment, for want of a descriptor, is no
// damaged list: a save and a deletion meanwhile fail and say why, nothing is kept aside or
// sent, and once descriptors are free again every meeting deleted before stays deleted and the
// next deletion adds to the list.
TEST_F(Store, AListOfDeletedMeetingsThatCantBeOpenedForNowFailsTheSaveOrDeletionAndKeepsEveryEntry) {
  if (!testing::descriptors_can_be_taken()) GTEST_SKIP() << "a sanitizer needs descriptors of its own";
  const Note first = saved(1001);
  const Note second = saved(1002);
  saved(1003);
  ASSERT_TRUE(notes_delete(data.path(), 1001).ok());
  ASSERT_TRUE(notes_delete(data.path(), 1002).ok());
  const fs::path list = data.path() / "deleted-meetings.json";
  const std::string listed = read_file(list);
  Note added;
  added.id = 1004;
  const std::string refused = "Couldn't read the list of deleted meetings: Too many open files.";
  {
    const testing::DescriptorsTaken taken;
    for (const Note* note : {&first, static_cast<const Note*>(&added)}) {
      const runtime::Status saving = save_note(data.path(), *note);
      EXPECT_FALSE(saving.ok()) << note->id;
      if (!saving.ok()) EXPECT_EQ(saving.error(), refused);
    }
    const runtime::Status deleting = notes_delete(data.path(), 1003);
    EXPECT_FALSE(deleting.ok());
    if (!deleting.ok()) EXPECT_EQ(deleting.error(), refused);
    send_pending_deletions(data.path());
  }
  EXPECT_EQ(read_file(list), listed);
  EXPECT_FALSE(fs::exists(data.path() / "deleted-meetings.json.bad"));
  EXPECT_TRUE(fs::exists(file("1003.json"))) << "a deletion that failed leaves the note";
  EXPECT_EQ(cloud->deletions, (std::vector<std::uint64_t>{1001, 1002}));

  for (const Note* note : {&first, &second}) {
    const runtime::Status saving = save_note(data.path(), *note);
    ASSERT_FALSE(saving.ok()) << note->id;
    EXPECT_EQ(saving.error(), kNoteDeleted);
  }
  EXPECT_TRUE(save_note(data.path(), added).ok());
  ASSERT_TRUE(notes_delete(data.path(), 1003).ok());
  const nlohmann::json written = nlohmann::json::parse(read_file(list));
  std::set<std::uint64_t> ids;
  for (const auto& entry : written["deleted"]) ids.insert(entry["id"].get<std::uint64_t>());
  EXPECT_EQ(ids, (std::set<std::uint64_t>{1001, 1002, 1003}));
}

// A deletion whose list can't be written (here: the file size limit stops it) fails and leaves
// the note in place, the list as it was and the cloud copy alone: listed nowhere, the meeting
// would come back with the next sync. The next try goes through.
TEST_F(Store, ADeletionWhoseListCantBeWrittenLeavesTheNoteAndTheListAsTheyWere) {
  saved(2001);
  saved(2002);
  ASSERT_TRUE(notes_delete(data.path(), 2001).ok());
  const fs::path list = data.path() / "deleted-meetings.json";
  const std::string listed = read_file(list);
  {
    const testing::FileSizeLimit limited(listed.size());
    const runtime::Status deleting = notes_delete(data.path(), 2002);
    ASSERT_FALSE(deleting.ok());
    EXPECT_EQ(deleting.error(), "Couldn't delete the meeting: the list of deleted meetings can't be written (File too large).");
  }
  EXPECT_TRUE(fs::exists(file("2002.json")));
  EXPECT_EQ(read_file(list), listed);
  EXPECT_EQ(cloud->deletions, std::vector<std::uint64_t>{2001});

  ASSERT_TRUE(notes_delete(data.path(), 2002).ok());
  EXPECT_FALSE(fs::exists(file("2002.json")));
  EXPECT_EQ(DeletedMeetings::read(data.path()).value().waiting(), (std::set<std::uint64_t>{2001, 2002}));
  EXPECT_EQ(cloud->deletions, (std::vector<std::uint64_t>{2001, 2002}));

  // A second deletion of a deleted meeting finds no file, and leaves it listed.
  EXPECT_FALSE(notes_delete(data.path(), 2002).ok());
  EXPECT_TRUE(DeletedMeetings::read(data.path()).value().holds(2002));
}

// Keep pressed on an old note while pruning runs: once Keep has answered, the note stays,
// whichever step of the pruning it fell between.
TEST_F(Store, KeepAnsweredDuringAPruningKeepsTheNote) {
  constexpr std::uint64_t day = 86'400'000;
  const std::uint64_t old = runtime::now_millis() - 40 * day;
  for (std::uint64_t id = old; id < old + 100; ++id) {
    SCOPED_TRACE(id);
    Note note;
    note.id = id;
    note.notes = std::string(500'000, 'n');  // read for a while: Keep falls within the pruning's look
    ASSERT_TRUE(save_note(data.path(), note).ok());
    std::atomic<bool> done{false};
    std::thread pruner([&] {
      while (!done) prune_old_notes(data.path(), 30);
    });
    std::this_thread::yield();
    const bool kept = notes_keep(data.path(), id, true).ok();
    done = true;
    pruner.join();
    prune_old_notes(data.path(), 30);
    EXPECT_EQ(fs::exists(file(std::to_string(id) + ".json")), kept);
  }
}

// A list longer than any this program writes keeps its newest entries of each kind, each id once,
// and says so once: the first reading writes what it kept. Entries without `confirmed`, as
// programs wrote them before confirmed deletions were kept, wait for their deletion.
TEST_F(Store, AnOverlongListOfDeletedMeetingsKeepsItsNewestOfEachKind) {
  const std::uint64_t waiting = DeletedMeetings::most_waiting + 500;
  const std::uint64_t confirmed = DeletedMeetings::most_confirmed + 200;
  nlohmann::json entries = nlohmann::json::array();
  entries.push_back({{"id", waiting}, {"workspace", 0}});
  for (std::uint64_t id = 1; id <= waiting; ++id) {
    entries.push_back({{"id", id}, {"workspace", 0}});
    if (id <= confirmed) entries.push_back({{"id", 100'000 + id}, {"workspace", 0}, {"confirmed", true}});
  }
  for (std::uint64_t id = waiting + 1; id <= confirmed; ++id) {
    entries.push_back({{"id", 100'000 + id}, {"workspace", 0}, {"confirmed", true}});
  }
  write_file(data.path() / "deleted-meetings.json", nlohmann::json{{"deleted", entries}}.dump());
  testing::LogWatch log;
  const std::set<std::uint64_t> ids = DeletedMeetings::read(data.path()).value().waiting();
  ASSERT_EQ(ids.size(), DeletedMeetings::most_waiting);
  EXPECT_EQ(*ids.begin(), waiting - DeletedMeetings::most_waiting);
  EXPECT_EQ(*ids.rbegin(), waiting - 1) << "an id listed twice counts where it first stands";
  const DeletedMeetings again = DeletedMeetings::read(data.path()).value();
  EXPECT_EQ(again.ids().size(), DeletedMeetings::most_waiting + DeletedMeetings::most_confirmed);
  EXPECT_TRUE(again.holds(100'000 + confirmed));
  EXPECT_FALSE(again.holds(100'000 + confirmed - DeletedMeetings::most_confirmed));
  const std::string lines = log.new_lines();
  const std::string told = "deleted meetings are listed; the 700 oldest are forgotten";
  EXPECT_NE(lines.find(told), std::string::npos) << lines;
  EXPECT_EQ(lines.find(told), lines.rfind(told)) << lines;
}

TEST_F(Store, FollowupMarksAreSetOnlyOnAnExistingItem) {
  put("40.json", R"({"id": 40, "followups": [{"text": "a", "done": true}, {"text": "b"}, null]})");
  EXPECT_EQ(notes_followup(data.path(), 40, 3, true, std::nullopt).error(), "That follow-up is gone.");
  EXPECT_TRUE(cloud->uploads.empty());

  ASSERT_TRUE(notes_followup(data.path(), 40, 0, std::nullopt, true).ok());
  ASSERT_TRUE(notes_followup(data.path(), 40, 2, false, std::nullopt).ok());
  EXPECT_EQ(notes_get(data.path(), 40)->followups,
            nlohmann::json::parse(R"([{"text": "a", "done": true, "added": true}, {"text": "b"}, {"done": false}])"));

  put("41.json", R"({"id": 41, "followups": {"text": "a"}})");
  EXPECT_EQ(notes_followup(data.path(), 41, 0, true, std::nullopt).error(), "That follow-up is gone.");
}

TEST(ParseFollowups, CarriesTheUsersMarksOverByText) {
  struct Case {
    const char* old;
    const char* fresh;
    const char* expected;
  };
  const Case cases[] = {
      {R"([{"text": "Send deck", "done": true}])", R"([{"text": "Send deck"}, {"text": "Call Bo"}])",
       R"([{"text": "Send deck", "done": true, "added": null}, {"text": "Call Bo"}])"},
      {"null", R"([{"text": "a"}])", R"([{"text": "a"}])"},
      {R"([{"text": "a", "done": true}])", R"({"text": "a"})", R"({"text": "a"})"},
      {R"([{"done": true}, {"text": "a", "added": true}])", R"([null, {"text": "a"}])",
       R"([{"done": true, "added": null}, {"text": "a", "done": null, "added": true}])"},
      {R"([{"text": "a", "done": false}, {"text": "a", "done": true}])", R"([{"text": "a"}])",
       R"([{"text": "a", "done": false, "added": null}])"},
      {R"([{"text": 1, "done": true}])", R"([{"text": "1"}])", R"([{"text": "1"}])"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_followups(nlohmann::json::parse(c.old), nlohmann::json::parse(c.fresh)), nlohmann::json::parse(c.expected)) << c.old;
  }
}

TEST_F(Store, PruningRemovesOldUnkeptNotesOnly) {
  constexpr std::uint64_t day = 86'400'000;
  const auto now = runtime::now_millis();
  put("a.json", fmt::format(R"({{"id": {}}})", now - 2 * day));
  put("b.json", fmt::format(R"({{"id": {}}})", now - day + 1000));
  put("c.json", fmt::format(R"({{"id": {}, "keep": true}})", now - 40 * day));
  put("d.json", fmt::format(R"({{"id": {}}})", now - 31 * day));
  put("e.json", "broken");
  prune_old_notes(data.path(), 30);
  EXPECT_EQ(folder_names(), (std::vector<std::string>{"a.json", "b.json", "c.json", "e.json"}));
  prune_old_notes(data.path(), 0);  // counts as one day
  EXPECT_EQ(folder_names(), (std::vector<std::string>{"b.json", "c.json", "e.json"}));

  // A pruning that comes after its data folder was removed does not make it again.
  const std::filesystem::path gone = data.path() / "removed";
  prune_old_notes(gone, 30);
  EXPECT_FALSE(std::filesystem::exists(gone));
}

// The list runs far more often than the pruning: a note past its retention is left out of
// it, and only the pruning deletes it.
TEST_F(Store, ListingLeavesOutWhatTheRetentionRemovesAndDeletesNothing) {
  constexpr std::uint64_t day = 86'400'000;
  const auto now = runtime::now_millis();
  put("old.json", fmt::format(R"({{"id": {}, "title": "old"}})", now - 31 * day));
  put("kept.json", fmt::format(R"({{"id": {}, "title": "kept", "keep": true}})", now - 40 * day));
  put("new.json", fmt::format(R"({{"id": {}, "title": "new"}})", now - 29 * day));
  const auto titles = [&](std::optional<std::uint32_t> days) {
    std::vector<std::string> listed;
    for (const auto& item : notes_list(data.path(), days)) listed.push_back(item["title"]);
    return listed;
  };
  EXPECT_EQ(titles(30), (std::vector<std::string>{"new", "kept"}));
  EXPECT_EQ(titles(std::nullopt), (std::vector<std::string>{"new", "old", "kept"}));
  EXPECT_EQ(folder_names(), (std::vector<std::string>{"kept.json", "new.json", "old.json"}));
}

TEST_F(Store, OnlyTheFolderOwnFilesAreReadAsNotes) {
  saved(5);
  TempDir elsewhere;
  write_file(elsewhere.path() / "private.json", R"({"id": 6, "title": "Not a note of this folder"})");
  fs::create_symlink(elsewhere.path() / "private.json", file("6.json"));
  fs::create_symlink(elsewhere.path() / "private.json", file("link.json"));
  EXPECT_EQ(list_note_files(data.path() / "notes"), std::vector<fs::path>{file("5.json")});
  const nlohmann::json list = notes_list(data.path(), std::nullopt);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["id"], 5);
  const auto local = read_local_notes(data.path()).value();
  ASSERT_EQ(local.size(), 1u);
  EXPECT_TRUE(local.contains(5));
}

// The sync compares the notes here with the cloud's: a folder it could not read for the moment is
// an error, not a PC without notes, whose newer edits a download would then overwrite.
TEST_F(Store, NotesThatCantBeReadForNowAreAnErrorForTheSync) {
  if (!testing::descriptors_can_be_taken()) GTEST_SKIP() << "a sanitizer needs descriptors of its own";
  saved(5);
  {
    const testing::DescriptorsTaken taken;
    const auto refused = read_local_notes(data.path());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Too many open files");
  }
  const auto local = read_local_notes(data.path());
  ASSERT_TRUE(local.ok()) << local.error();
  EXPECT_TRUE(local->contains(5));
}

// A note whose reading fails for the moment (memory short: a cap on the address space leaves no
// room for a note this large) is neither gone nor damaged. Every road that reads it to change it,
// one that makes a note anew where there is none among them (the stop, the drafts, an import),
// fails with the moment's sentence and writes nothing; with memory to spare the next try changes
// the note as stored, its question and Keep included.
TEST_F(Store, ANoteThatCantBeReadForNowFailsEveryChangeAndIsNotWrittenOver) {
  if (!testing::address_space_caps_work()) GTEST_SKIP() << "a sanitizer's allocator needs more room than the cap";
  Note large;
  large.id = 50;
  large.keep = true;
  large.asks = {{"Who books the room?", "Ana.", 10, 0.0}};
  large.notes = std::string(std::size_t{32} << 20, 'n');
  ASSERT_TRUE(save_note(data.path(), large).ok());
  const std::string stored = read_file(file("50.json"));
  Note recorded;
  recorded.id = 50;
  recorded.title = "Meeting in progress";
  recorded.lines = {{"me", "hello", 1000, std::nullopt}};
  Note downloaded = recorded;
  downloaded.updated = 1'000'000;
  const auto answer = [](const auto& result) { return result.ok() ? std::string("done") : result.error(); };
  struct Road {
    const char* name;
    std::function<std::string()> run;
  };
  const Road roads[] = {
      {"a command's reading", [&] { return answer(notes_get(data.path(), 50)); }},
      {"Keep", [&] { return answer(notes_keep(data.path(), 50, false)); }},
      {"a recording's save",
       [&] {
         return answer(change_note(data.path(), 50, recording_change(recorded),
                                   {.stamped = false, .anew_when_unreadable = true}));
       }},
      {"a sync's download",
       [&] {
         Note copy = downloaded;
         return answer(save_note_if(data.path(), copy, [](Note& note, const Note* now) {
           return now == nullptr || note.updated > now->updated;
         }));
       }},
      {"a sync's removal of a meeting deleted elsewhere",
       [&] { return answer(remove_note_deleted_elsewhere(data.path(), 50, UINT64_MAX)); }},
  };
  // Told by the file's identity: reading it back here would leave the heap room for it in the
  // next child.
  const auto identity = [&] {
    struct stat info {};
    EXPECT_EQ(::stat(file("50.json").c_str(), &info), 0);
    return std::tuple(info.st_ino, info.st_size, info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
  };
  const auto before = identity();
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    EXPECT_EQ(testing::run_with_headroom(std::size_t{16} << 20, road.run),
              "Couldn't read the note right now (Cannot allocate memory). Try again.");
    EXPECT_EQ(identity(), before) << "the note was written over";
  }
  EXPECT_TRUE(read_file(file("50.json")) == stored);
  EXPECT_FALSE(fs::exists(file("50.json.bad")));

  const auto changed = change_note(data.path(), 50, recording_change(recorded), {.stamped = false, .anew_when_unreadable = true});
  ASSERT_TRUE(changed.ok()) << changed.error();
  EXPECT_EQ(changed->lines.size(), 1u);
  EXPECT_TRUE(changed->keep);
  ASSERT_EQ(changed->asks.size(), 1u);
  EXPECT_EQ(changed->asks[0].a, "Ana.");
  EXPECT_EQ(changed->notes.size(), large.notes.size());
}

// A sparse file stands for one larger than memory: it is skipped like any unreadable file.
TEST_F(Store, AFileLargerThanANoteCanBeIsSkippedByPruningAndListing) {
  constexpr std::uint64_t day = 86'400'000;
  put("old.json", fmt::format(R"({{"id": {}}})", runtime::now_millis() - 2 * day));
  put("kept.json", R"({"id": 1, "keep": true})");
  put("huge.json", "");
  fs::resize_file(file("huge.json"), std::uintmax_t{1} << 40);
  prune_old_notes(data.path(), 1);
  EXPECT_EQ(folder_names(), (std::vector<std::string>{"huge.json", "kept.json"}));
  EXPECT_EQ(notes_list(data.path(), std::nullopt).size(), 1u);
}

}  // namespace
}  // namespace tirnel::notes
