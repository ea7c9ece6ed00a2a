#include "notes/share.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "json/writer.h"
#include "notes/meeting_upload.h"
#include "notes/note_record.h"
#include "notes/notes_cloud.h"
#include "notes/store.h"
#include "support/command_output.h"
#include "support/opened_share.h"

namespace tirnel::notes {
namespace {


Note shared_note(std::uint64_t id, std::uint64_t seconds) {
  Note note;
  note.id = id;
  note.seconds = seconds;
  return note;
}

TEST(ShareDocument, MinutesRoundHalvesUpAndDatesCarryMillisecondsOnlyWhenThere) {
  struct Case {
    std::uint64_t id;
    std::uint64_t seconds;
    const char* date;
    const char* minutes;
  };
  const Case cases[] = {
      {1741944600000, 89, "2025-03-14T09:30:00+00:00", "1.0"},
      {1741944600250, 90, "2025-03-14T09:30:00.250+00:00", "2.0"},
      {1741944600007, 29, "2025-03-14T09:30:00.007+00:00", "0.0"},
      {0, 0, "1970-01-01T00:00:00+00:00", "0.0"},
      {std::numeric_limits<std::uint64_t>::max(), 3600, "", "60.0"},
  };
  for (const Case& c : cases) {
    const nlohmann::json document = share_payload(shared_note(c.id, c.seconds), false);
    EXPECT_EQ(document["date"], c.date) << c.id;
    EXPECT_EQ(document["minutes"].dump(), c.minutes) << c.seconds;
  }
}

TEST(ShareDocument, KeysComeInByteOrderAndTheTranscriptOnlyWhenAskedFor) {
  Note note = shared_note(1741944600000, 600);
  note.kind = "meeting";
  note.title = "Plan \"Ω\"";
  note.notes = "## Notes";
  EXPECT_EQ(share_payload(note, false).dump(),
            R"({"date":"2025-03-14T09:30:00+00:00","kind":"meeting","minutes":10.0,"notes":"## Notes",)"
            R"("title":"Plan \"Ω\"","v":1})");
  EXPECT_EQ(share_payload(note, true)["transcript"], nlohmann::json::array());

  note.lines = {{"me", "hi", 5, 3}, {"them", "yo", 6, 2}, {"them", "ok", 7, std::nullopt}};
  EXPECT_EQ(share_payload(note, true)["transcript"].dump(),
            R"([{"at":5,"text":"hi","who":"Me"},{"at":6,"text":"yo","who":"Speaker 2"},)"
            R"({"at":7,"text":"ok","who":"Them"}])");
}

TEST(ShareLink, TheCloudCopyLosesTheKeyAndKeepsTheRest) {
  struct Case {
    const char* link;
    const char* kept;
  };
  const Case cases[] = {
      {"https://p.test/s/#abc.KEYkey-_", "https://p.test/s/#abc"},
      {"https://p.test/s/#a.b.KEY", "https://p.test/s/#a.b"},
      {"https://p.test/s/#KEYonly", "https://p.test/s/"},
      {"https://p.test/s.x/", "https://p.test/s.x/"},
  };
  for (const Case& c : cases) {
    const nlohmann::json share = {{"id", "abc"}, {"link", c.link}, {"transcript", true}};
    const nlohmann::json expected = {{"id", "abc"}, {"link", c.kept}, {"transcript", true}};
    EXPECT_EQ(share_without_key(share), expected) << c.link;
  }
  EXPECT_EQ(share_without_key(nullptr), nullptr);
  EXPECT_EQ(share_without_key({{"link", 5}}), nlohmann::json({{"link", 5}}));
}

class Sharing : public NotesCloudTest {
 protected:
  Sharing() {
    Note note = shared_note(1741944600007, 5400);
    note.kind = "meeting";
    note.title = "Café plan";
    note.notes = "## Decisions\n- ship ✓";
    note.lines = {{"me", "hello", 1000, std::nullopt}, {"them", "hi", 2000, 4}};
    EXPECT_TRUE(save_note(data(), note).ok());
    stored = note;
  }

  Note stored;
  cloud::ScopedEnv page{"TIRNEL_SHARE_BASE", "https://share.test/"};
};

TEST_F(Sharing, TheServiceGetsABlobThatTheLinksKeyOpensToTheDocument) {
  auto answer = app.call("notes_share", {{"id", stored.id}, {"transcript", true}});
  ASSERT_TRUE(answer && answer->resolved) << answer->value;
  const std::string link = answer->value;
  ASSERT_TRUE(link.starts_with("https://share.test/s/#share-1.")) << link;
  const std::string key = link.substr(link.rfind('.') + 1);
  EXPECT_EQ(key.size(), 43u);
  EXPECT_EQ(key.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);

  const std::string blob = meetings.shares().at("share-1");
  const std::string document = share_payload(stored, true).dump();
  EXPECT_EQ(testing::opened_share(blob, key), document);
  const std::string raw = testing::command_output(
      fmt::format("/usr/bin/python3 -c 'import sys, base64; print(len(base64.b64decode(sys.argv[1])))' '{}'", blob));
  EXPECT_EQ(std::stoul(raw), document.size() + 28);

  auto note = notes_get(data(), stored.id);
  EXPECT_EQ(note->share, nlohmann::json({{"id", "share-1"}, {"link", link}, {"transcript", true}}));
  ASSERT_TRUE(uploads_arrived(1));
  const auto [path, body] = meetings.uploads()[0];
  EXPECT_EQ(path, std::to_string(stored.id));
  EXPECT_EQ(body["meeting"]["share"],
            nlohmann::json({{"id", "share-1"}, {"link", "https://share.test/s/#share-1"}, {"transcript", true}}));
  EXPECT_EQ(body.dump().find(key), std::string::npos);
  EXPECT_EQ(body["updatedAt"], note->updated);
}

TEST_F(Sharing, SharingAgainMakesANewLinkAndDeletesTheEarlierShare) {
  auto first = app.call("notes_share", {{"id", stored.id}, {"transcript", false}});
  peer.answer_next("/v1/shares/share-1", {peers::ServiceAnswer{.status = 500, .body = "{}"}});
  auto second = app.call("notes_share", {{"id", stored.id}, {"transcript", false}});
  ASSERT_TRUE(first && first->resolved && second && second->resolved) << second->value;
  EXPECT_NE(first->value, second->value);
  EXPECT_TRUE(std::string(second->value).starts_with("https://share.test/s/#share-2."));
  EXPECT_EQ(notes_get(data(), stored.id)->share["id"], "share-2");
  const auto requests = peer.requests();
  EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                          [](const peers::CloudRequest& r) { return r.method == "DELETE"; }),
            1);
}

TEST_F(Sharing, RefusalsSendNothingAndLeaveTheNote) {
  struct Case {
    const char* notes;
    const char* page;
    const char* sentence;
  };
  const Case cases[] = {
      {" \n\t\u2003", "https://share.test", "Write the notes first, then share them."},
      {"notes", "", "This copy of Tirnel has no share page address, so it can't share notes."},
      {"notes", "http://share.test", "This copy of Tirnel has no share page address, so it can't share notes."},
  };
  for (const Case& c : cases) {
    Note note = stored;
    note.notes = c.notes;
    ASSERT_TRUE(save_note(data(), note).ok());
    cloud::ScopedEnv given("TIRNEL_SHARE_BASE", c.page);
    auto answer = app.call("notes_share", {{"id", stored.id}, {"transcript", true}});
    ASSERT_TRUE(answer && !answer->resolved);
    EXPECT_EQ(answer->value, c.sentence) << c.notes << c.page;
  }
  EXPECT_TRUE(peer.requests().empty());
  auto missing = app.call("notes_share", {{"id", 1}, {"transcript", true}});
  EXPECT_EQ(missing->value, "That note is gone.");
}

TEST_F(Sharing, AShareWithoutATextIdIsNotStored) {
  peer.answer("/v1/shares", {.status = 200, .body = R"({"id": 7})"});
  auto answer = app.call("notes_share", {{"id", stored.id}, {"transcript", true}});
  ASSERT_TRUE(answer && !answer->resolved);
  EXPECT_EQ(answer->value, "Couldn't share the note.");
  EXPECT_TRUE(notes_get(data(), stored.id)->share.is_null());
}

TEST_F(Sharing, UnsharingDeletesTheShareByItsEncodedIdThenClearsIt) {
  stored.share = {{"id", "a/b ..?"}, {"link", "https://share.test/s/#a.k"}, {"transcript", true}};
  ASSERT_TRUE(save_note(data(), stored).ok());
  peer.answer_next("/v1/shares/a%2Fb%20..%3F",
                   {peers::ServiceAnswer{.status = 503, .body = R"({"error": "Try later."})"}});
  auto failed = app.call("notes_unshare", {{"id", stored.id}});
  ASSERT_TRUE(failed && !failed->resolved);
  EXPECT_EQ(failed->value, "Try later.");
  EXPECT_EQ(notes_get(data(), stored.id)->share["id"], "a/b ..?");

  auto done = app.call("notes_unshare", {{"id", stored.id}});
  ASSERT_TRUE(done && done->resolved) << done->value;
  EXPECT_TRUE(done->value.is_null());
  EXPECT_EQ(meetings.share_deletions(), std::vector<std::string>{"a%2Fb%20..%3F"});
  EXPECT_TRUE(notes_get(data(), stored.id)->share.is_null());

  auto again = app.call("notes_unshare", {{"id", stored.id}});  // nothing to delete: only stored
  ASSERT_TRUE(again && again->resolved);
  ASSERT_TRUE(uploads_arrived(2));
  EXPECT_EQ(meetings.share_deletions().size(), 1u);
  EXPECT_EQ(queued().size(), 2u);
}

}  // namespace
}  // namespace tirnel::notes
