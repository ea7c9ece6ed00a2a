#include "notes/sync.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <string>

#include "json/writer.h"
#include "http/client.h"
#include "notes/note_record.h"
#include "notes/notes_cloud.h"
#include "notes/deleted_meetings.h"
#include "notes/dropped_copies.h"
#include "notes/meeting_upload.h"
#include "notes/prune.h"
#include "notes/stale_copies.h"
#include "notes/store.h"
#include "peers/held_answer.h"
#include "runtime/clock.h"
#include "runtime/virtual_clock.h"
#include "settings/credentials.h"
#include "support/descriptors.h"
#include "support/process_log.h"
#include "support/run_task.h"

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
  ~Sync() override { open_uploads(); }

  // Holds back the answers of the uploads `which` picks until open_uploads, as a slow service
  // would.
  void hold_uploads(std::function<bool(std::uint64_t)> which) {
    meetings.hold_uploads([which = std::move(which), gate = gate_, held = held_](std::uint64_t id) {
      if (!which(id)) return;
      ++*held;
      gate.wait();
    });
  }
  // Notes 1 to `count`, which the cloud lacks and whose uploads it holds back, and `held_on_both`
  // on both sides: a sync leaves a backlog of uploads behind it.
  void sync_into_backlog(std::uint64_t count, const Note& held_on_both) {
    for (std::uint64_t id = 1; id <= count; ++id) local(note_of(id, 10));
    local(held_on_both);
    remote(held_on_both);
    hold_uploads([count](std::uint64_t id) { return id <= count; });
    EXPECT_EQ(synced_changes(), 0u);
    ASSERT_TRUE(testing::eventually([&] { return held_uploads() >= 3; }));
  }
  void open_uploads() {
    if (std::exchange(opened_, true)) return;
    release_.set_value();
  }
  std::size_t held_uploads() const { return *held_; }
  // The PUTs that came, by meeting.
  std::map<std::string, std::size_t> uploads_by_meeting() {
    std::map<std::string, std::size_t> counts;
    for (const auto& [path, body] : meetings.uploads()) ++counts[path];
    return counts;
  }
  void local(const Note& note) { ASSERT_TRUE(save_note(data(), note).ok()); }
  void remote(const Note& note, bool deleted = false) {
    meetings.put(note.id, {note.updated, deleted, nlohmann::json::parse(tirnel::json::to_text(note))});
  }
  fs::path file(std::uint64_t id) { return notes_dir(data()) / (std::to_string(id) + ".json"); }
  std::optional<testing::CommandAnswer> sync() { return app.call("notes_sync"); }
  // A sync that ran to its end; its count.
  std::uint64_t synced_changes() {
    auto answer = sync();
    EXPECT_TRUE(answer && answer->resolved) << (answer ? answer->value.dump() : "no answer");
    return answer && answer->resolved ? answer->value.get<std::uint64_t>() : 999;
  }
  // Whether a request for `path` came with `method`.
  bool came(const std::string& method, const std::string& path) const {
    const auto requests = peer.requests();
    return std::any_of(requests.begin(), requests.end(), [&](const peers::CloudRequest& request) {
      return request.method == method && request.path() == path;
    });
  }
  // Deletes meeting `id` here and waits until the cloud confirmed it.
  void delete_and_confirm(std::uint64_t id) {
    auto deleted = app.call("notes_delete", {{"id", id}});
    ASSERT_TRUE(deleted && deleted->resolved) << (deleted ? deleted->value.dump() : "no answer");
    ASSERT_TRUE(testing::eventually([&] { return meetings.meetings().at(id).deleted && DeletedMeetings::read(data()).value().waiting().empty(); }));
  }
  std::vector<nlohmann::json> synced_events() {
    std::vector<nlohmann::json> payloads;
    for (const auto& [name, payload] : app.host().events_of("main")) {
      if (name == "notes-synced") payloads.push_back(payload);
    }
    return payloads;
  }

 private:
  std::promise<void> release_;
  std::shared_future<void> gate_ = release_.get_future().share();
  std::shared_ptr<std::atomic<std::size_t>> held_ = std::make_shared<std::atomic<std::size_t>>(0);
  bool opened_ = false;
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

// The listing is the cloud's time: a local note older than it does not go up over the record
// listed there, even when the copy served is older still.
TEST_F(StaleSync, ALocalNoteOlderThanTheListingIsKeptAndNotSentOverTheListedRecord) {
  local(note_of(1, 2'000, "edited here"));
  stale(note_of(1, 1'000, "older"));
  local(note_of(2, 1'000, "the same"));
  stale(note_of(2, 1'000, "the same"));
  EXPECT_EQ(synced_changes(), 0u);
  EXPECT_EQ(notes_get(data(), 1)->notes, "edited here");
  EXPECT_EQ(notes_get(data(), 1)->updated, 2'000u);
  EXPECT_EQ(notes_get(data(), 2)->updated, 1'000u);
  EXPECT_TRUE(queued().empty());
  EXPECT_TRUE(meetings.uploads().empty());
  EXPECT_EQ(meetings.meetings().at(1).updated_at, 3'000u);
  EXPECT_EQ(meetings.meetings().at(2).updated_at, 3'000u);

  // Once the listed record is served, after the stale copy's wait, it replaces the local note.
  meetings.put(1, {3'000, false, nlohmann::json::parse(tirnel::json::to_text(note_of(1, 3'000, "written on PC A")))});
  EXPECT_EQ(synced_changes(), 0u) << "the wait of a stale copy still holds";
  clock.advance(std::chrono::seconds(60));
  EXPECT_EQ(synced_changes(), 1u);
  EXPECT_EQ(notes_get(data(), 1)->notes, "written on PC A");
  EXPECT_TRUE(queued().empty());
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
  ASSERT_TRUE(testing::eventually([&] { return held->now == 3; }));

  auto listed = app.call("notes_list");
  ASSERT_TRUE(listed && listed->resolved);
  EXPECT_EQ(listed->value.size(), count);
  EXPECT_EQ(held->came, 3u) << "no more uploads are sent while three wait for their answers";

  opened.set_value();
  EXPECT_TRUE(testing::eventually([&] { return held->came == count && uploads->all_ended(); }));
  EXPECT_EQ(held->most, 3u) << "the last transfer is left to the user's stores and deletions";
}

// A meeting deleted while a sync's uploads wait behind a slow service: the next sync, which
// still finds it listed, does not bring it back, and its deletion goes ahead of the uploads.
TEST_F(Sync, AMeetingDeletedWhileASyncsUploadsWaitStaysGoneAndItsDeletionGoesFirst) {
  constexpr std::uint64_t count = 40;
  sync_into_backlog(count, note_of(100, 50));

  auto deleted = app.call("notes_delete", {{"id", 100}});
  ASSERT_TRUE(deleted && deleted->resolved);
  EXPECT_EQ(synced_changes(), 0u);
  EXPECT_FALSE(fs::exists(file(100)));
  EXPECT_TRUE(testing::eventually([&] { return meetings.meetings().at(100).deleted; }))
      << "behind " << held_uploads() << " held uploads";

  open_uploads();
  ASSERT_TRUE(testing::eventually([&] { return uploads->all_ended(); }));
  const std::size_t deletions = meetings.meeting_deletions().size();
  EXPECT_EQ(synced_changes(), 0u);
  ASSERT_TRUE(testing::eventually([&] { return uploads->all_ended(); }));
  EXPECT_FALSE(fs::exists(file(100)));
  EXPECT_EQ(meetings.meeting_deletions().size(), deletions) << "a confirmed deletion is not sent again";

  // Another PC that holds the meeting loses it at its next sync, and gets the others.
  testing::TempDir other_pc;
  ASSERT_TRUE(save_note(other_pc.path(), note_of(100, 50)).ok());
  auto there = testing::run_task(sync_notes(client, other_pc.path(), std::nullopt));
  ASSERT_TRUE(there.ok()) << there.error();
  EXPECT_EQ(*there, count + 1);
  EXPECT_FALSE(fs::exists(notes_dir(other_pc.path()) / "100.json"));
}

// Two syncs in a row over a backlog find the same notes missing from the cloud: each goes up
// once, and a meeting the user stores behind them does not wait for them.
TEST_F(Sync, RepeatedSyncsUploadEachNoteOnceAndAStoreGoesAheadOfTheirBacklog) {
  constexpr std::uint64_t count = 40;
  sync_into_backlog(count, note_of(41, 10));
  EXPECT_EQ(synced_changes(), 0u);

  auto kept = app.call("notes_keep", {{"id", 41}, {"keep", false}});
  ASSERT_TRUE(kept && kept->resolved);
  EXPECT_TRUE(testing::eventually([&] { return uploads_by_meeting().contains("41"); }))
      << "behind " << held_uploads() << " held uploads";

  open_uploads();
  ASSERT_TRUE(testing::eventually([&] { return uploads->all_ended(); }));
  const auto sent = uploads_by_meeting();
  EXPECT_EQ(sent.size(), count + 1);
  for (const auto& [id, times] : sent) EXPECT_EQ(times, 1u) << id;
}

// Signed out while a sync's backlog waits: the first refusal drops what still waits rather than
// having each refused in turn, and the next sync after a sign-in queues it again.
TEST_F(Sync, ASignOutDropsTheWaitingUploadsAndTheNextSyncQueuesThemAgain) {
  constexpr std::uint64_t count = 40;
  sync_into_backlog(count, note_of(100, 50));
  ASSERT_TRUE(settings::store_credential("session", ""));
  open_uploads();
  ASSERT_TRUE(testing::eventually([&] { return uploads->all_ended(); }));
  std::size_t refused = 0;
  for (const peers::CloudRequest& request : peer.requests()) {
    if (request.method == "PUT" && !request.header("Authorization")) ++refused;
  }
  EXPECT_GE(refused, 1u);
  EXPECT_LE(refused, 3u) << "only those under way when the first refusal came";
  EXPECT_LT(meetings.meetings().size(), count + 1);

  sign_in();
  EXPECT_EQ(synced_changes(), 0u);
  ASSERT_TRUE(testing::eventually([&] { return uploads->all_ended(); }));
  EXPECT_EQ(meetings.meetings().size(), count + 1);
}

// A deletion that does not reach the cloud at once stays pending: the meeting the cloud still
// lists does not come back, and the next sync sends the deletion again.
TEST_F(Sync, AFailedDeletionStaysPendingAndTheNextSyncSendsItAgain) {
  testing::LogWatch log;
  const peers::ServiceAnswer drop{.way = peers::ServiceAnswer::Way::drop};
  struct Case {
    std::uint64_t id;
    std::vector<peers::ServiceAnswer> answers;  // of the first tries
    bool signed_out;
    std::string logged;
  };
  const std::vector<Case> cases = {
      // Offline: the HTTP client tries a dropped request once more on a new connection.
      {1, {drop, drop}, false, "Couldn't reach Tirnel. Check your connection."},
      {2, {{.status = 500, .body = R"({"error": "Down for maintenance."})"}}, false, "Down for maintenance."},
      {3, {}, true, "Please sign in to Tirnel again."},
  };
  for (const Case& each : cases) {
    local(note_of(each.id, 50));
    remote(note_of(each.id, 50));
  }
  for (const Case& each : cases) {
    SCOPED_TRACE(each.id);
    if (each.signed_out) ASSERT_TRUE(settings::store_credential("session", ""));
    peer.answer_next("/v1/meetings/" + std::to_string(each.id), each.answers);
    auto deleted = app.call("notes_delete", {{"id", each.id}});
    ASSERT_TRUE(deleted && deleted->resolved);
    std::string lines;
    EXPECT_TRUE(testing::eventually([&] {
      lines += log.new_lines();
      return lines.find("hosting: couldn't remove a meeting: " + each.logged) != std::string::npos;
    })) << lines;
    ASSERT_TRUE(testing::eventually([&] { return uploads->all_ended(); }));
    EXPECT_FALSE(meetings.meetings().at(each.id).deleted);

    if (each.signed_out) sign_in();
    EXPECT_EQ(synced_changes(), 0u);
    EXPECT_FALSE(fs::exists(file(each.id)));
    EXPECT_TRUE(testing::eventually([&] { return meetings.meetings().at(each.id).deleted; }));
  }
  ASSERT_TRUE(testing::eventually([&] { return uploads->all_ended(); }));
  EXPECT_TRUE(DeletedMeetings::read(data()).value().waiting().empty());
}

// The cloud's answer that it has no such meeting settles a deletion as well as its removal.
TEST_F(Sync, ADeletionOfAMeetingTheCloudNeverHadIsSettledByItsAnswer) {
  local(note_of(9, 10));
  auto deleted = app.call("notes_delete", {{"id", 9}});
  ASSERT_TRUE(deleted && deleted->resolved);
  ASSERT_TRUE(testing::eventually([&] { return uploads->all_ended(); }));
  EXPECT_EQ(meetings.meeting_deletions(), std::vector<std::string>{"9"});
  EXPECT_TRUE(DeletedMeetings::read(data()).value().waiting().empty());
  EXPECT_EQ(synced_changes(), 0u);
  ASSERT_TRUE(testing::eventually([&] { return uploads->all_ended(); }));
  EXPECT_EQ(meetings.meeting_deletions().size(), 1u);
}

// A deletion is for the cloud of the workspace it was made in: the others' syncs leave the
// meeting away from this PC without sending it there.
TEST_F(Sync, APendingDeletionGoesOnlyToTheWorkspaceItWasMadeIn) {
  local(note_of(1, 50));
  remote(note_of(1, 50));
  cloud::selected_workspace().store(5);
  const peers::ServiceAnswer drop{.way = peers::ServiceAnswer::Way::drop};
  peer.answer_next("/v1/meetings/1", {drop, drop});
  auto deleted = app.call("notes_delete", {{"id", 1}});
  ASSERT_TRUE(deleted && deleted->resolved);
  ASSERT_TRUE(testing::eventually([&] { return uploads->all_ended(); }));

  cloud::selected_workspace().store(0);
  EXPECT_EQ(synced_changes(), 0u);
  ASSERT_TRUE(testing::eventually([&] { return uploads->all_ended(); }));
  EXPECT_FALSE(fs::exists(file(1)));
  EXPECT_TRUE(meetings.meeting_deletions().empty());

  cloud::selected_workspace().store(5);
  EXPECT_EQ(synced_changes(), 0u);
  ASSERT_TRUE(testing::eventually([&] { return meetings.meetings().at(1).deleted; }));
  const auto requests = peer.requests();
  const auto removal = std::find_if(requests.rbegin(), requests.rend(),
                                    [](const peers::CloudRequest& request) { return request.method == "DELETE"; });
  ASSERT_NE(removal, requests.rend());
  EXPECT_EQ(removal->header("X-Workspace-Id"), "5");
}

// Work that loaded a meeting before the user deleted it ends without writing it back or sending
// it, and its answer says so; the cloud keeps it deleted, and a share made meanwhile goes again.
TEST_F(Sync, WorkThatLoadedAMeetingBeforeItsDeletionEndsWithoutBringingItBack) {
  cloud::ScopedEnv page{"TIRNEL_SHARE_BASE", "https://share.test/"};
  struct Case {
    std::string command;
    nlohmann::json args;
    std::string held_path;  // the service's answer that the work waits for
    nlohmann::json answer;
  };
  const std::vector<Case> cases = {
      {"notes_rewrite", {{"template", nullptr}}, "/v1/notes",
       {{"notes", "# New"}, {"title", "New"}, {"followups", nlohmann::json::array()}}},
      {"notes_ask", {{"question", "What next?"}}, "/v1/notes/ask", {{"answer", "Ship it."}}},
      {"notes_share", {{"transcript", true}}, "/v1/shares", {{"id", "share-held"}}},
  };
  std::uint64_t id = 500;
  for (const Case& each : cases) {
    SCOPED_TRACE(each.command);
    Note note = note_of(++id, 50);
    note.lines = {{"me", "hello", 1000, std::nullopt}};
    note.permit = "permit";
    local(note);
    remote(note);
    peers::HeldAnswer held;
    peer.answer_next(each.held_path, {held.answer(peers::json_answer(each.answer))});
    nlohmann::json args = each.args;
    args["id"] = id;
    auto working = std::async(std::launch::async, [&] { return app.call(each.command, args); });
    ASSERT_TRUE(testing::eventually([&] { return came("POST", each.held_path); }));
    const std::size_t puts = meetings.uploads().size();
    delete_and_confirm(id);

    held.let_go();
    const auto answer = working.get();
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->resolved);
    EXPECT_EQ(answer->value, "That note was deleted.");
    ASSERT_TRUE(testing::eventually([&] { return uploads->all_ended(); }));
    EXPECT_FALSE(fs::exists(file(id)));
    EXPECT_EQ(meetings.uploads().size(), puts) << "nothing went up";
    EXPECT_TRUE(meetings.meetings().at(id).deleted);
  }
  EXPECT_EQ(meetings.share_deletions(), std::vector<std::string>{"share-held"});
}

// A meeting that the writer, the questions and the shares all take, with one follow-up.
Note workable(std::uint64_t id) {
  Note note = note_of(id, 50, "# Old");
  note.keep = false;
  note.lines = {{"me", "hello", 1000, std::nullopt}};
  note.permit = "permit";
  note.followups = nlohmann::json::array({{{"text", "Send the deck"}}});
  return note;
}

// Commands on one meeting while another waits for the service, as the Notes view lets them run.
class Concurrent : public Sync {
 protected:
  Concurrent() { id = runtime::now_millis(); }
  std::optional<testing::CommandAnswer> call(const std::string& command, nlohmann::json args) {
    args["id"] = id;
    return app.call(command, args);
  }
  // Starts `command`, whose request to `held_path` gets `answer` once `held` lets it go; once
  // the request came.
  std::future<std::optional<testing::CommandAnswer>> call_held(const std::string& command, nlohmann::json args,
                                                                const std::string& held_path, peers::HeldAnswer& held,
                                                                const nlohmann::json& answer) {
    peer.answer_next(held_path, {held.answer(peers::json_answer(answer))});
    args["id"] = id;
    auto working = std::async(std::launch::async, [this, command, args] { return app.call(command, args); });
    EXPECT_TRUE(testing::eventually([&] { return came("POST", held_path); }));
    return working;
  }
  // Lets the held command's answer go; its own answer.
  static std::optional<testing::CommandAnswer> let_go(peers::HeldAnswer& held,
                                                      std::future<std::optional<testing::CommandAnswer>>& working) {
    held.let_go();
    return working.get();
  }
  // The cloud's copy once every upload handed over has ended, and what it should be: the note
  // stored here.
  std::pair<nlohmann::json, nlohmann::json> cloud_and_stored() {
    EXPECT_TRUE(testing::eventually([&] { return uploads->all_ended(); }));
    auto stored = notes_get(data(), id);
    EXPECT_TRUE(stored);
    const auto held = meetings.meetings();
    if (!stored || !held.contains(id)) return {nullptr, nlohmann::json("no copy")};
    return {held.at(id).meeting, upload_body(*stored)["meeting"]};
  }
  static std::string answered(const std::optional<testing::CommandAnswer>& answer) {
    if (!answer) return "no answer";
    return answer->resolved ? "" : answer->value.dump();
  }

  cloud::ScopedEnv page{"TIRNEL_SHARE_BASE", "https://share.test/"};
  std::uint64_t id = 0;
};

const nlohmann::json rewritten = {{"notes", "# New"},
                                  {"title", "New"},
                                  {"followups", nlohmann::json::array({{{"text", "Send the deck"}}, {{"text", "Book the room"}}})}};

// While a Rewrite waits for the writer the user asks a question, turns the link off and on
// again, presses Keep and ticks a follow-up: each was answered "ok", and each is in the note
// and in its cloud copy once the Rewrite lands; the withdrawn link stays withdrawn.
TEST_F(Concurrent, EveryChangeAnsweredWhileARewriteWaitsIsInTheNoteAndItsCloudCopy) {
  local(workable(id));
  auto first = call("notes_share", {{"transcript", false}});
  ASSERT_TRUE(first && first->resolved) << answered(first);

  peers::HeldAnswer writer;
  auto rewriting = call_held("notes_rewrite", {{"template", {{"name", "Brief"}}}}, "/v1/notes", writer, rewritten);
  peer.answer_next("/v1/notes/ask", {peers::json_answer({{"answer", "Ship it."}})});
  for (const auto& [command, args] : std::vector<std::pair<std::string, nlohmann::json>>{
           {"notes_ask", {{"question", "What next?"}}},
           {"notes_unshare", nlohmann::json::object()},
           {"notes_share", {{"transcript", true}}},
           {"notes_keep", {{"keep", true}}},
           {"notes_followup", {{"index", 0}, {"done", true}}}}) {
    const auto answer = call(command, args);
    ASSERT_TRUE(answer && answer->resolved) << command << ": " << answered(answer);
  }
  const auto written = let_go(writer, rewriting);
  ASSERT_TRUE(written && written->resolved) << answered(written);

  const auto stored = notes_get(data(), id);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->notes, "# New");
  EXPECT_EQ(stored->title, "New");
  EXPECT_EQ(stored->template_, nlohmann::json({{"name", "Brief"}}));
  ASSERT_EQ(stored->asks.size(), 1u);
  EXPECT_EQ(stored->asks[0].q, "What next?");
  EXPECT_EQ(stored->asks[0].a, "Ship it.");
  EXPECT_EQ(stored->share["id"], "share-2");
  EXPECT_EQ(stored->share["transcript"], true);
  EXPECT_TRUE(stored->keep);
  EXPECT_EQ(stored->followups, nlohmann::json::parse(R"([{"text": "Send the deck", "done": true, "added": null},
                                                          {"text": "Book the room"}])"));
  EXPECT_EQ(nlohmann::json(written->value), nlohmann::json::parse(tirnel::json::to_text(*stored)))
      << "the Rewrite answers the note as stored";
  const auto [cloud_copy, expected] = cloud_and_stored();
  EXPECT_EQ(cloud_copy, expected);
  EXPECT_EQ(meetings.share_deletions(), std::vector<std::string>{"share-1"});
  EXPECT_EQ(meetings.shares().size(), 1u) << "the one live share is the one stored";
}

// The reverse: a question waits while a Rewrite lands and the link is turned off; its answer
// joins the rewritten note, and the withdrawn link does not come back.
TEST_F(Concurrent, AQuestionHeldAcrossARewriteAndAnUnshareKeepsThemBoth) {
  local(workable(id));
  auto shared = call("notes_share", {{"transcript", false}});
  ASSERT_TRUE(shared && shared->resolved) << answered(shared);

  peers::HeldAnswer question;
  auto asking = call_held("notes_ask", {{"question", "When do we ship?"}}, "/v1/notes/ask", question,
                          {{"answer", "On Friday."}});
  peer.answer_next("/v1/notes", {peers::json_answer(rewritten)});
  const auto written = call("notes_rewrite", {{"template", nullptr}});
  ASSERT_TRUE(written && written->resolved) << answered(written);
  const auto unshared = call("notes_unshare", nlohmann::json::object());
  ASSERT_TRUE(unshared && unshared->resolved) << answered(unshared);
  const auto asked = let_go(question, asking);
  ASSERT_TRUE(asked && asked->resolved) << answered(asked);

  const auto stored = notes_get(data(), id);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->notes, "# New");
  ASSERT_EQ(stored->asks.size(), 1u);
  EXPECT_EQ(stored->asks[0].a, "On Friday.");
  EXPECT_EQ(stored->share, nullptr);
  const auto [cloud_copy, expected] = cloud_and_stored();
  EXPECT_EQ(cloud_copy, expected);
  EXPECT_TRUE(meetings.shares().empty());
}

// A sync brings down an edit made on another PC (a question, Keep) while a Rewrite waits: the
// Rewrite writes onto that newer copy, here and in the cloud.
TEST_F(Concurrent, ACloudEditDownloadedDuringARewriteStays) {
  local(workable(id));
  Note elsewhere = workable(id);
  elsewhere.updated = 5'000;
  elsewhere.keep = true;
  elsewhere.asks = {{"Asked on the other PC?", "Yes.", 4'000, 0.0}};
  remote(elsewhere);

  peers::HeldAnswer writer;
  auto rewriting = call_held("notes_rewrite", {{"template", nullptr}}, "/v1/notes", writer, rewritten);
  EXPECT_EQ(synced_changes(), 1u);
  const auto written = let_go(writer, rewriting);
  ASSERT_TRUE(written && written->resolved) << answered(written);

  const auto stored = notes_get(data(), id);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->notes, "# New");
  EXPECT_TRUE(stored->keep);
  ASSERT_EQ(stored->asks.size(), 1u);
  EXPECT_EQ(stored->asks[0].q, "Asked on the other PC?");
  const auto [cloud_copy, expected] = cloud_and_stored();
  EXPECT_EQ(cloud_copy, expected);
}

// The other way round: a change stored here while a sync downloads an older edit of the note is
// newer than that copy, which does not replace it.
TEST_F(Concurrent, AChangeStoredWhileASyncDownloadsTheNoteIsNotReplaced) {
  local(workable(id));
  Note elsewhere = workable(id);
  elsewhere.updated = 5'000;
  elsewhere.notes = "# From the other PC";
  remote(elsewhere);
  peers::HeldAnswer download;
  peer.answer_next("/v1/meetings/" + std::to_string(id),
                   {download.answer(peers::json_answer({{"meeting", nlohmann::json::parse(tirnel::json::to_text(elsewhere))}}))});
  auto syncing = std::async(std::launch::async, [&] { return sync(); });
  ASSERT_TRUE(testing::eventually([&] { return came("GET", "/v1/meetings/" + std::to_string(id)); }));
  const auto kept = call("notes_keep", {{"keep", true}});
  ASSERT_TRUE(kept && kept->resolved) << answered(kept);
  download.let_go();
  const auto synced = syncing.get();
  ASSERT_TRUE(synced && synced->resolved) << answered(synced);
  EXPECT_EQ(synced->value, 0);

  const auto stored = notes_get(data(), id);
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->keep);
  EXPECT_EQ(stored->notes, "# Old");
  const auto [cloud_copy, expected] = cloud_and_stored();
  EXPECT_EQ(cloud_copy, expected);
}

// Another PC deleted the meeting after the version this PC read when the sync began; Keep and a
// question stored while the sync waits for a download listed before it are newer than that
// deletion: the note stays with both, and its upload brings the meeting back to the cloud.
TEST_F(Concurrent, AChangeStoredWhileASyncWaitsOutlivesTheCloudsOlderDeletion) {
  const std::uint64_t before = id - 1;
  local(workable(before));
  Note newer_before = workable(before);
  newer_before.updated = 100;
  remote(newer_before);
  local(workable(id));
  Note deleted = workable(id);
  deleted.updated = 200;
  remote(deleted, true);
  peers::HeldAnswer download;
  peer.answer_next("/v1/meetings/" + std::to_string(before),
                   {download.answer(peers::json_answer({{"meeting", nlohmann::json::parse(tirnel::json::to_text(newer_before))}}))});
  auto syncing = std::async(std::launch::async, [&] { return sync(); });
  ASSERT_TRUE(testing::eventually([&] { return came("GET", "/v1/meetings/" + std::to_string(before)); }));
  const auto kept = call("notes_keep", {{"keep", true}});
  ASSERT_TRUE(kept && kept->resolved) << answered(kept);
  peer.answer_next("/v1/notes/ask", {peers::json_answer({{"answer", "Ship it."}})});
  const auto asked = call("notes_ask", {{"question", "What next?"}});
  ASSERT_TRUE(asked && asked->resolved) << answered(asked);
  download.let_go();
  const auto synced = syncing.get();
  ASSERT_TRUE(synced && synced->resolved) << answered(synced);
  EXPECT_EQ(synced->value, 1) << "the download alone";

  const auto stored = notes_get(data(), id);
  ASSERT_TRUE(stored) << "the meeting was removed with what was stored meanwhile";
  EXPECT_TRUE(stored->keep);
  ASSERT_EQ(stored->asks.size(), 1u);
  EXPECT_EQ(stored->asks[0].a, "Ship it.");
  const auto [cloud_copy, expected] = cloud_and_stored();
  EXPECT_EQ(cloud_copy, expected);
  EXPECT_FALSE(meetings.meetings().at(id).deleted);
  EXPECT_EQ(synced_changes(), 0u) << "both sides hold the same note";
  EXPECT_TRUE(fs::exists(file(id)));
}

// A share made for a note that is gone when its answer comes (the cloud deleted it, another PC
// having deleted it) has no record to turn it off by: it is withdrawn from the service.
TEST_F(Concurrent, AShareWhoseRecordCannotBeStoredIsWithdrawn) {
  local(workable(id));
  remote(workable(id));
  peers::HeldAnswer made;
  auto sharing = call_held("notes_share", {{"transcript", true}}, "/v1/shares", made, {{"id", "share-held"}});
  Note deleted = workable(id);
  deleted.updated = 5'000;
  remote(deleted, true);
  EXPECT_EQ(synced_changes(), 1u);
  ASSERT_FALSE(fs::exists(file(id)));
  const auto shared = let_go(made, sharing);
  ASSERT_TRUE(shared);
  EXPECT_EQ(shared->value, "That note is gone.");
  EXPECT_EQ(meetings.share_deletions(), std::vector<std::string>{"share-held"});
  EXPECT_FALSE(fs::exists(file(id)));
}

// Deleted while a sync downloads it, and confirmed before the download ends: that sync does not
// bring it back, nor does the next.
TEST_F(Sync, AMeetingDeletedWhileASyncDownloadsItStaysGone) {
  local(note_of(100, 100));
  const Note newer = note_of(100, 200);
  remote(newer);
  peers::HeldAnswer held;
  peer.answer_next("/v1/meetings/100",
                   {held.answer(peers::json_answer({{"meeting", nlohmann::json::parse(tirnel::json::to_text(newer))}}))});
  auto syncing = std::async(std::launch::async, [&] { return sync(); });
  ASSERT_TRUE(testing::eventually([&] { return came("GET", "/v1/meetings/100"); }));
  delete_and_confirm(100);

  held.let_go();
  const auto synced = syncing.get();
  ASSERT_TRUE(synced && synced->resolved) << (synced ? synced->value.dump() : "no answer");
  EXPECT_EQ(synced->value, 0);
  EXPECT_FALSE(fs::exists(file(100)));
  EXPECT_EQ(synced_changes(), 0u);
  EXPECT_FALSE(fs::exists(file(100)));
}

// A meeting that two workspaces' clouds hold, deleted in one: a sync in the other does not bring
// it back here, and the other cloud keeps its copy. The peer keeps one cloud for every
// workspace: once the deletion is confirmed it plays workspace 5's, which still lists the meeting
// (as it would with a newer edit from another PC).
TEST_F(Sync, AMeetingDeletedHereDoesNotComeBackFromAnotherWorkspacesCloud) {
  local(note_of(7, 50));
  remote(note_of(7, 50));
  delete_and_confirm(7);
  ASSERT_TRUE(testing::eventually([&] { return uploads->all_ended(); }));

  remote(note_of(7, 80));
  cloud::selected_workspace().store(5);
  EXPECT_EQ(synced_changes(), 0u);
  EXPECT_FALSE(fs::exists(file(7)));
  EXPECT_FALSE(came("GET", "/v1/meetings/7"));
  cloud::selected_workspace().store(0);
  EXPECT_EQ(synced_changes(), 0u);
  ASSERT_TRUE(testing::eventually([&] { return uploads->all_ended(); }));
  EXPECT_FALSE(fs::exists(file(7)));
  EXPECT_FALSE(meetings.meetings().at(7).deleted) << "each workspace's cloud keeps what it holds";
  EXPECT_EQ(meetings.meeting_deletions().size(), 1u) << "a confirmed deletion is not sent again";
}

// Each file of what the sync remembers, read while no descriptor is free: the reading fails and
// says why, the file is neither kept aside nor replaced, and the next reading finds what it held.
TEST(SyncMemory, AFileThatCantBeOpenedForNowIsNeitherKeptAsideNorTakenForAnEmptyOne) {
  if (!testing::descriptors_can_be_taken()) GTEST_SKIP() << "a sanitizer needs descriptors of its own";
  const ListedMeeting listed{5, 9, false};
  struct Case {
    std::string file;
    std::string content;
    std::string refused;
    // Whether what was read holds the meeting listed above; the error of the reading.
    std::function<runtime::Result<bool>(const fs::path&)> holds_listed;
  };
  const std::string busy = ": Too many open files.";
  const Case cases[] = {
      {"deleted-meetings.json", R"({"deleted": [{"id": 5, "workspace": 0}]})",
       "Couldn't read the list of deleted meetings" + busy,
       [&](const fs::path& data) -> runtime::Result<bool> {
         const auto read = DeletedMeetings::read(data);
         if (!read) return runtime::fail(read.error());
         return read->holds(listed.id);
       }},
      {"dropped-meetings.json", R"({"dropped": [{"id": 5, "updatedAt": 9}]})",
       "Couldn't read the list of meetings the sync left in the cloud" + busy,
       [&](const fs::path& data) -> runtime::Result<bool> {
         const auto read = DroppedCopies::read(data);
         if (!read) return runtime::fail(read.error());
         return read->still_dropped(listed, 1, 100 * 86'400'000ull);
       }},
      {"stale-meetings.json", R"({"stale": [{"id": 5, "updatedAt": 9, "retryAt": 1000, "wait": 60000}]})",
       "Couldn't read the list of meetings the cloud served older than listed" + busy,
       [&](const fs::path& data) -> runtime::Result<bool> {
         const auto read = StaleCopies::read(data);
         if (!read) return runtime::fail(read.error());
         return !read->due(listed, 999);
       }},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.file);
    testing::TempDir data;
    testing::write_file(data.path() / each.file, each.content);
    {
      const testing::DescriptorsTaken taken;
      const auto refused = each.holds_listed(data.path());
      ASSERT_FALSE(refused.ok());
      EXPECT_EQ(refused.error(), each.refused);
    }
    EXPECT_EQ(testing::read_file(data.path() / each.file), each.content);
    EXPECT_FALSE(fs::exists(data.path() / (each.file + ".bad")));
    const auto read = each.holds_listed(data.path());
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_TRUE(*read);
  }
}

class SyncDeathTest : public Sync {};

// A deletion cut off by the quit says so in the log, and stays waiting for the next start.
void delete_after_the_quit(const fs::path& data, peers::MeetingsService& meetings, testing::CommandApp& app,
                           RecordedUploads& uploads) {
  testing::LogWatch log;
  http::stop_all_transfers();
  auto deleted = app.call("notes_delete", {{"id", 3}});
  if (!deleted || !deleted->resolved) std::_Exit(2);
  std::string lines;
  const bool told = testing::eventually([&] {
    lines += log.new_lines();
    return lines.find("hosting: the removal of a meeting was stopped by the quit; it is sent at the next start") !=
           std::string::npos;
  });
  if (!told || lines.find("Couldn't reach") != std::string::npos) std::_Exit(3);
  if (!testing::eventually([&] { return uploads.all_ended(); })) std::_Exit(4);
  std::_Exit(DeletedMeetings::read(data).value().waiting() == std::set<std::uint64_t>{3} && !meetings.meetings().at(3).deleted ? 0 : 5);
}

TEST_F(SyncDeathTest, ADeletionCutOffByTheQuitIsLoggedAsSuchAndWaits) {
  local(note_of(3, 50));
  remote(note_of(3, 50));
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(delete_after_the_quit(data(), meetings, app, *uploads), ::testing::ExitedWithCode(0), ::testing::_);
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

// Deleted while its upload is under way: the deletion waits for the upload's answer, or the
// upload could land after it and bring the meeting back to the cloud.
TEST_F(UploadQueue, ADeletionWaitsForTheUploadOfTheSameMeetingUnderWay) {
  const auto came = [this](const std::string& method) {
    const auto requests = peer.requests();
    return std::any_of(requests.begin(), requests.end(),
                       [&](const peers::CloudRequest& request) { return request.method == method; });
  };
  // The upload is answered once a deletion came beside it, or after a second without one.
  meetings.hold_uploads([came](std::uint64_t) {
    (void)testing::eventually([&] { return came("DELETE"); }, std::chrono::seconds(1));
  });
  Note note = note_of(43, 0);
  ASSERT_TRUE(store_note(data(), note).ok());
  ASSERT_TRUE(testing::eventually([&] { return came("PUT"); }));
  auto deleted = app.call("notes_delete", {{"id", 43}});
  ASSERT_TRUE(deleted && deleted->resolved);
  ASSERT_TRUE(testing::eventually([&] { return uploads->all_ended(); }));
  EXPECT_TRUE(meetings.meetings().at(43).deleted);
  EXPECT_TRUE(DeletedMeetings::read(data()).value().waiting().empty());
}

TEST_F(UploadQueue, FailuresAreLoggedAndReachNobody) {
  testing::LogWatch log;
  peer.answer("/v1/meetings/42", {.status = 500, .body = R"({"error": "Down for maintenance."})"});
  std::string lines;
  const auto logged = [&](const std::string& line) {
    return testing::eventually([&] {
      lines += log.new_lines();
      return lines.find(line) != std::string::npos;
    });
  };
  Note note = note_of(42, 0);
  ASSERT_TRUE(store_note(data(), note).ok());
  // A note deleted before its upload is sent is not sent at all.
  EXPECT_TRUE(logged("hosting: couldn't upload a meeting (the next sync retries): Down for maintenance.")) << lines;
  auto deleted = app.call("notes_delete", {{"id", 42}});
  ASSERT_TRUE(deleted && deleted->resolved);
  EXPECT_FALSE(fs::exists(file(42)));
  EXPECT_TRUE(logged("hosting: couldn't remove a meeting: Down for maintenance.")) << lines;
}

}  // namespace
}  // namespace tirnel::notes
