#include "notes/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "json/writer.h"
#include "notes/note_record.h"
#include "notes/notes_cloud.h"
#include "notes/prune.h"
#include "notes/store.h"
#include "runtime/clock.h"
#include "runtime/virtual_clock.h"
#include "support/process_log.h"

namespace tirnel::notes {
namespace {

namespace fs = std::filesystem;

// Kept, because these small ids are creation times of 1970, which the retention would take.
Note note_of(std::uint64_t id, std::uint64_t updated, const std::string& notes = "notes") {
  Note note;
  note.id = id;
  note.keep = true;
  note.updated = updated;
  note.notes = notes;
  note.title = "Note " + std::to_string(id);
  return note;
}

class Sync : public NotesCloudTest {
 protected:
  void local(const Note& note) { ASSERT_TRUE(save_note(data(), note).ok()); }
  void remote(const Note& note, bool deleted = false) {
    meetings.put(note.id, {note.updated, deleted, nlohmann::json::parse(tirnel::json::to_text(note))});
  }
  fs::path file(std::uint64_t id) { return notes_dir(data()) / (std::to_string(id) + ".json"); }
  std::optional<testing::CommandAnswer> sync() { return app.call("notes_sync"); }
  std::vector<nlohmann::json> synced_events() {
    std::vector<nlohmann::json> payloads;
    for (const auto& [name, payload] : app.host().events_of("main")) {
      if (name == "notes-synced") payloads.push_back(payload);
    }
    return payloads;
  }
};

TEST_F(Sync, AnEmptyCloudGetsEveryNoteWithContentAndNothingChangesHere) {
  local(note_of(1, 10));
  Note spoken = note_of(2, 20, "");
  spoken.lines = {{"me", "hi", 0, std::nullopt}};
  local(spoken);
  local(note_of(3, 30, ""));
  auto answer = sync();
  ASSERT_TRUE(answer && answer->resolved) << answer->value;
  EXPECT_EQ(answer->value, 0);
  ASSERT_TRUE(uploads_arrived(2));
  std::vector<std::string> paths;
  for (const auto& [path, body] : meetings.uploads()) paths.push_back(path);
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"1", "2"}));
  EXPECT_TRUE(synced_events().empty());
}

TEST_F(Sync, ANewRemoteMeetingIsSavedWithItsTimeAndTheNextSyncChangesNothing) {
  Note theirs = note_of(5, 5'000);
  theirs.lines = {{"them", "from the other PC", 10, 1}};
  remote(theirs);
  auto answer = sync();
  ASSERT_TRUE(answer && answer->resolved) << answer->value;
  EXPECT_EQ(answer->value, 1);
  EXPECT_EQ(tirnel::json::to_text(*notes_get(data(), 5)), tirnel::json::to_text(theirs));
  EXPECT_EQ(synced_events(), std::vector<nlohmann::json>{1});

  auto again = sync();
  ASSERT_TRUE(again && again->resolved);
  EXPECT_EQ(again->value, 0);
  EXPECT_EQ(meetings.item_requests(), 1u);
  EXPECT_TRUE(queued().empty());
}

TEST_F(Sync, TheNewerSideWinsAndACloudDeletionWinsWhenNotOlder) {
  local(note_of(1, 2'000));
  remote(note_of(1, 1'000));  // older in the cloud: uploaded
  local(note_of(2, 2'000, "mine"));
  remote(note_of(2, 3'000, "theirs"));  // newer in the cloud: replaces the file
  local(note_of(3, 2'000));
  remote(note_of(3, 2'000), true);  // deleted as late as the local change: deleted here
  local(note_of(4, 2'000));
  remote(note_of(4, 1'999), true);  // deleted before the local change: kept, not uploaded
  local(note_of(5, 2'000));
  remote(note_of(5, 2'000));      // the same: nothing
  remote(note_of(6, 100), true);  // deleted, no copy here: nothing
  local(note_of(7, 2'000));
  meetings.add_list_element(nlohmann::json::parse(R"({"id": 7, "updatedAt": 2000, "deleted": "yes"})"));  // not deleted: the same

  auto answer = sync();
  ASSERT_TRUE(answer && answer->resolved) << answer->value;
  EXPECT_EQ(answer->value, 2);
  EXPECT_EQ(queued(), std::vector<std::uint64_t>{1});
  // The upload runs on the pool after the sync: awaited here, or the next test's peer gets it.
  EXPECT_TRUE(uploads_arrived(1));
  EXPECT_EQ(notes_get(data(), 2)->notes, "theirs");
  EXPECT_FALSE(fs::exists(file(3)));
  EXPECT_TRUE(fs::exists(file(4)));
  EXPECT_FALSE(fs::exists(file(6)));
  EXPECT_TRUE(fs::exists(file(7)));
  EXPECT_EQ(meetings.item_requests(), 1u);
  EXPECT_EQ(synced_events(), std::vector<nlohmann::json>{2});
}

// A cloud whose listing runs ahead of the copies it hands out: the listing says 3,000.
class StaleSync : public Sync {
 protected:
  void stale(const Note& copy) { meetings.put(copy.id, {3'000, false, nlohmann::json::parse(tirnel::json::to_text(copy))}); }
  std::uint64_t synced_changes() {
    auto answer = sync();
    EXPECT_TRUE(answer && answer->resolved) << (answer ? answer->value.dump() : "no answer");
    return answer && answer->resolved ? answer->value.get<std::uint64_t>() : 999;
  }

  runtime::VirtualClock clock;
  runtime::ScopedClock scoped{clock};
};

TEST_F(StaleSync, ACopyOlderThanTheListingKeepsItsTimeSoTheListedCopyWinsOnceServed) {
  stale(note_of(1, 1'000, "old text"));
  EXPECT_EQ(synced_changes(), 1u);
  EXPECT_EQ(notes_get(data(), 1)->notes, "old text");
  EXPECT_EQ(notes_get(data(), 1)->updated, 1'000u);
  // The same listing is not fetched again until its wait is over: a minute, then two.
  EXPECT_EQ(synced_changes(), 0u);
  clock.advance(std::chrono::seconds(60));
  EXPECT_EQ(synced_changes(), 0u);
  EXPECT_EQ(meetings.item_requests(), 2u);
  clock.advance(std::chrono::seconds(119));
  EXPECT_EQ(synced_changes(), 0u);
  EXPECT_EQ(meetings.item_requests(), 2u);

  // The cloud serves the copy it listed: it replaces the stale one at the next fetch.
  meetings.put(1, {3'000, false, nlohmann::json::parse(tirnel::json::to_text(note_of(1, 3'000, "written on PC A")))});
  clock.advance(std::chrono::seconds(1));
  EXPECT_EQ(synced_changes(), 1u);
  EXPECT_EQ(notes_get(data(), 1)->notes, "written on PC A");
  EXPECT_EQ(notes_get(data(), 1)->updated, 3'000u);
  EXPECT_EQ(synced_changes(), 0u);
  EXPECT_EQ(meetings.item_requests(), 3u);

  // A listing that changes is fetched at once, wait or no wait.
  stale(note_of(2, 1'000, "old"));
  EXPECT_EQ(synced_changes(), 1u);
  meetings.put(2, {5'000, false, nlohmann::json::parse(tirnel::json::to_text(note_of(2, 5'000, "newest")))});
  EXPECT_EQ(synced_changes(), 1u);
  EXPECT_EQ(notes_get(data(), 2)->notes, "newest");
  EXPECT_TRUE(queued().empty()) << "nothing of it goes back up";
}

TEST_F(StaleSync, OnlyALocalNoteNewerThanTheStaleCopyIsSentBack) {
  local(note_of(1, 2'000, "edited here"));
  stale(note_of(1, 1'000, "older"));
  local(note_of(2, 1'000, "the same"));
  stale(note_of(2, 1'000, "the same"));
  EXPECT_EQ(synced_changes(), 0u);
  EXPECT_EQ(notes_get(data(), 1)->notes, "edited here");
  EXPECT_EQ(notes_get(data(), 1)->updated, 2'000u);
  EXPECT_EQ(notes_get(data(), 2)->updated, 1'000u);
  EXPECT_EQ(queued(), std::vector<std::uint64_t>{1});
  ASSERT_TRUE(uploads_arrived(1));
  EXPECT_EQ(meetings.uploads().back().second["meeting"]["notes"], "edited here");
  // The equal copy did not go back to list its older time over the newer record.
  EXPECT_EQ(meetings.meetings().at(2).updated_at, 3'000u);
}

TEST_F(Sync, ElementsWithoutWholeNonNegativeNumbersAreSkipped) {
  local(note_of(12, 50));
  meetings.add_list_element(nlohmann::json::parse(R"({"id": 12.0, "updatedAt": 9999, "deleted": true})"));
  meetings.add_list_element(nlohmann::json::parse(R"({"id": 12, "updatedAt": -5, "deleted": true})"));
  meetings.add_list_element(nlohmann::json::parse(R"({"id": 12, "updatedAt": 1e9})"));
  meetings.add_list_element(nlohmann::json::parse(R"({"id": "12", "updatedAt": 9999})"));
  meetings.add_list_element(nlohmann::json::parse(R"([12, 9999])"));
  auto answer = sync();
  ASSERT_TRUE(answer && answer->resolved) << answer->value;
  EXPECT_EQ(answer->value, 0);
  EXPECT_EQ(queued(), std::vector<std::uint64_t>{12});
  EXPECT_TRUE(uploads_arrived(1));
  EXPECT_TRUE(fs::exists(file(12)));
}

TEST_F(Sync, AFailedDownloadEndsTheSyncKeepingWhatWasDone) {
  for (std::uint64_t id : {1, 2, 3}) remote(note_of(id, 100));
  local(note_of(9, 10));
  // Dropped twice: the HTTP client tries a dropped request once more on a new connection.
  const peers::ServiceAnswer drop{.way = peers::ServiceAnswer::Way::drop};
  peer.answer_next("/v1/meetings/2", {drop, drop});
  auto answer = sync();
  ASSERT_TRUE(answer && !answer->resolved);
  EXPECT_EQ(answer->value, "Couldn't reach Tirnel. Check your connection.");
  EXPECT_TRUE(fs::exists(file(1)));
  EXPECT_FALSE(fs::exists(file(2)));
  EXPECT_FALSE(fs::exists(file(3)));
  EXPECT_EQ(meetings.item_requests(), 1u);  // 3 never asked for; 2 was answered by the script
  EXPECT_TRUE(queued().empty());
  EXPECT_TRUE(synced_events().empty());
}

TEST_F(Sync, AFailedListChangesNothing) {
  local(note_of(1, 10));
  peer.answer("/v1/meetings", {.status = 401, .body = "{}"});
  auto answer = sync();
  ASSERT_TRUE(answer && !answer->resolved);
  EXPECT_EQ(answer->value, "Please sign in to Tirnel again.");
  EXPECT_TRUE(queued().empty());
}

TEST_F(Sync, ADownloadThatIsNoNoteOfThatIdIsNotWritten) {
  meetings.put(7, {100, false, nlohmann::json::parse(tirnel::json::to_text(note_of(8, 100)))});
  meetings.put(9, {100, false, nlohmann::json{{"id", "nine"}}});
  meetings.put(10, {100, false, nullptr});
  auto answer = sync();
  ASSERT_TRUE(answer && answer->resolved) << answer->value;
  EXPECT_EQ(answer->value, 0);
  EXPECT_TRUE(fs::is_empty(notes_dir(data())));
}

TEST_F(Sync, ADownloadedNoteKeepsTheLocalLinkOfTheSameShare) {
  const nlohmann::json local_share = {{"id", "s1"}, {"link", "https://p.test/s/#s1.SECRET"}, {"transcript", false}};
  Note mine = note_of(1, 10);
  mine.share = local_share;
  local(mine);
  Note theirs = note_of(1, 20, "edited elsewhere");
  theirs.share = {{"id", "s1"}, {"link", "https://p.test/s/#s1"}, {"transcript", false}};
  remote(theirs);
  Note other = note_of(2, 10);
  other.share = local_share;
  local(other);
  Note reshared = note_of(2, 20);
  reshared.share = {{"id", "s2"}, {"link", "https://p.test/s/#s2"}, {"transcript", true}};
  remote(reshared);

  auto answer = sync();
  ASSERT_TRUE(answer && answer->resolved) << answer->value;
  EXPECT_EQ(notes_get(data(), 1)->notes, "edited elsewhere");
  EXPECT_EQ(notes_get(data(), 1)->share, local_share);
  EXPECT_EQ(notes_get(data(), 2)->share, reshared.share);
}

TEST_F(Sync, UnchangedMeetingsTakeOneListRequestAndNoItemRequest) {
  for (std::uint64_t id = 1; id <= 20; ++id) {
    local(note_of(id, id));
    meetings.put(id, {id, false, nullptr});
  }
  auto answer = sync();
  ASSERT_TRUE(answer && answer->resolved) << answer->value;
  EXPECT_EQ(answer->value, 0);
  EXPECT_EQ(meetings.list_requests(), 1u);
  EXPECT_EQ(meetings.item_requests(), 0u);
  EXPECT_TRUE(queued().empty());
}

TEST_F(Sync, ACloudCopyThatTheRetentionWouldRemoveIsNotBroughtBackUnlessKept) {
  // The retention is the settings' 90 days.
  constexpr std::uint64_t day = 86'400'000;
  const std::uint64_t now = runtime::now_millis();
  const auto unkept = [](Note note) {
    note.keep = false;
    return note;
  };
  remote(unkept(note_of(now - 100 * day, 5)));  // removed from this PC's view: stays away
  remote(note_of(now - 200 * day, 5));          // kept: comes
  remote(unkept(note_of(now - 10 * day, 5)));   // within the retention: comes
  // A copy kept here, no longer kept in the newer cloud copy: replaced, then left out of the
  // list and pruned as here.
  local(note_of(now - 120 * day, 5));
  remote(unkept(note_of(now - 120 * day, 6)));

  auto answer = sync();
  ASSERT_TRUE(answer && answer->resolved) << answer->value;
  EXPECT_EQ(answer->value, 3);
  EXPECT_FALSE(fs::exists(file(now - 100 * day)));
  auto listed = app.call("notes_list");
  ASSERT_TRUE(listed && listed->resolved);
  std::vector<std::uint64_t> ids;
  for (const auto& item : listed->value) ids.push_back(item["id"].get<std::uint64_t>());
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{now - 10 * day, now - 200 * day}));

  for (int round = 0; round < 2; ++round) {
    auto again = sync();
    ASSERT_TRUE(again && again->resolved) << again->value;
    EXPECT_EQ(again->value, 0) << round;
  }
  EXPECT_EQ(synced_events(), std::vector<nlohmann::json>{3});
  EXPECT_FALSE(fs::exists(file(now - 100 * day)));
  EXPECT_TRUE(queued().empty()) << "nothing of it goes back up";
  prune_old_notes(data(), 90);
  EXPECT_FALSE(fs::exists(file(now - 120 * day)));
}

TEST_F(Sync, ACloudCopyLeftOutForTheRetentionIsDownloadedOnlyOnceUntilItChanges) {
  constexpr std::uint64_t day = 86'400'000;
  const std::uint64_t now = runtime::now_millis();
  for (std::uint64_t n = 0; n < 50; ++n) {
    Note old = note_of(now - 100 * day - n, 5);
    old.keep = false;
    remote(old);
  }
  remote(note_of(now - 200 * day, 5));  // kept: comes, and then syncs like any other
  Note recent = note_of(now - 10 * day, 5);
  recent.keep = false;
  remote(recent);

  auto first = sync();
  ASSERT_TRUE(first && first->resolved) << first->value;
  EXPECT_EQ(first->value, 2);
  EXPECT_EQ(meetings.item_requests(), 52u);
  for (int round = 0; round < 3; ++round) {
    auto again = sync();
    ASSERT_TRUE(again && again->resolved) << again->value;
    EXPECT_EQ(again->value, 0) << round;
  }
  EXPECT_EQ(meetings.item_requests(), 52u) << "a dropped copy costs nothing at the next syncs";

  // Changed in the cloud: kept there now, so it is fetched and comes; the kept notes still sync.
  remote(note_of(now - 100 * day, 7));
  Note edited = note_of(now - 200 * day, 9);
  remote(edited);
  auto changed = sync();
  ASSERT_TRUE(changed && changed->resolved) << changed->value;
  EXPECT_EQ(changed->value, 2);
  EXPECT_EQ(meetings.item_requests(), 54u);
  EXPECT_TRUE(fs::exists(file(now - 100 * day)));
  EXPECT_EQ(notes_get(data(), now - 200 * day)->updated, 9u);
}

// A cloud that takes its time over each upload: a sync that hands it many notes sends them a
// few at a time, and the notes list does not wait behind them.
TEST_F(Sync, ManyUploadsGoUpAFewAtATimeWhileTheListAnswers) {
  constexpr std::uint64_t count = 40;
  struct Held {
    std::atomic<std::size_t> now{0};
    std::atomic<std::size_t> most{0};
    std::atomic<std::size_t> came{0};
  };
  auto held = std::make_shared<Held>();
  std::promise<void> opened;  // also opens when the test ends early
  const auto answer = [held, opened = opened.get_future().share()] {
    const std::size_t now = ++held->now;
    for (std::size_t most = held->most; most < now && !held->most.compare_exchange_weak(most, now);) {
    }
    ++held->came;
    opened.wait();
    --held->now;
  };
  for (std::uint64_t id = 1; id <= count; ++id) {
    local(note_of(id, 10));
    peer.answer_next("/v1/meetings/" + std::to_string(id), {{.hold = answer}});
  }
  auto synced = sync();
  ASSERT_TRUE(synced && synced->resolved) << synced->value;
  ASSERT_TRUE(testing::eventually([&] { return held->now == 4; }));

  auto listed = app.call("notes_list");
  ASSERT_TRUE(listed && listed->resolved);
  EXPECT_EQ(listed->value.size(), count);
  EXPECT_EQ(held->came, 4u) << "no more uploads are sent while four wait for their answers";

  opened.set_value();
  EXPECT_TRUE(testing::eventually([&] { return held->came == count && uploads->all_ended(); }));
  EXPECT_EQ(held->most, 4u);
}

// The store's cloud side: every store is uploaded with its time, every delete reaches the
// cloud copy, and a failure is only logged.
class UploadQueue : public Sync {};

TEST_F(UploadQueue, StoringUploadsTheNoteAndDeletingRemovesItsCloudCopy) {
  Note note = note_of(41, 0);
  note.share = {{"id", "s"}, {"link", "https://p.test/s/#s.KEY"}, {"transcript", true}};
  ASSERT_TRUE(store_note(data(), note).ok());
  ASSERT_TRUE(uploads_arrived(1));
  const auto [path, body] = meetings.uploads()[0];
  EXPECT_EQ(path, "41");
  EXPECT_EQ(body["updatedAt"], note.updated);
  Note expected = note;
  expected.share["link"] = "https://p.test/s/#s";
  EXPECT_EQ(body["meeting"], nlohmann::json::parse(tirnel::json::to_text(expected)));

  auto deleted = app.call("notes_delete", {{"id", 41}});
  ASSERT_TRUE(deleted && deleted->resolved);
  EXPECT_TRUE(testing::eventually([&] { return meetings.meeting_deletions() == std::vector<std::string>{"41"}; }));
}

TEST_F(UploadQueue, FailuresAreLoggedAndReachNobody) {
  testing::LogWatch log;
  peer.answer("/v1/meetings/42", {.status = 500, .body = R"({"error": "Down for maintenance."})"});
  Note note = note_of(42, 0);
  ASSERT_TRUE(store_note(data(), note).ok());
  auto deleted = app.call("notes_delete", {{"id", 42}});
  ASSERT_TRUE(deleted && deleted->resolved);
  EXPECT_FALSE(fs::exists(file(42)));
  EXPECT_TRUE(testing::eventually([&] {
    const std::string lines = log.new_lines();
    return lines.find("hosting: couldn't upload a meeting (the next sync retries): Down for maintenance.") !=
               std::string::npos &&
           lines.find("hosting: couldn't remove a meeting: Down for maintenance.") != std::string::npos;
  }));
}

}  // namespace
}  // namespace tirnel::notes
