#include "notes/writer.h"

#include <gtest/gtest.h>

#include "json/writer.h"
#include "notes/note_record.h"
#include "notes_app.h"

namespace tirnel::notes {
namespace {

using peers::ServiceAnswer;

constexpr std::uint64_t dec_16_0930_berlin = 1'797'409'800'000;

TEST(TranscriptText, RunsOfOneSpeakerShareATimestamp) {
  EXPECT_EQ(transcript_text(five_lines()), "[00:01] Me: A B\n[00:05] Them (speaker 2): C D\n[00:12] Them: E");
  EXPECT_EQ(transcript_text({line("them", "late", 75 * 60'000), line("me", " untrimmed ", 123 * 60'000 + 5'000, 4)}),
            "[75:00] Them: late\n[123:05] Me:  untrimmed ");
  EXPECT_EQ(transcript_text({}), "");
}

TEST(NoteDay, LocalDayOfTheId) {
  cloud::ScopedEnv zone{"TZ", "Europe/Berlin"};
  const std::pair<std::uint64_t, NoteDay> cases[] = {
      {dec_16_0930_berlin, {"Wednesday, December 16, 2026", "2026-12-16T09:30"}},
      {1'796'545'800'000, {"Sunday, December 6, 2026", "2026-12-06T09:30"}},
      {std::numeric_limits<std::uint64_t>::max(), {"", ""}},
  };
  for (const auto& [id, day] : cases) {
    const NoteDay got = note_day(id);
    EXPECT_EQ(std::tie(got.date, got.day), std::tie(day.date, day.day)) << id;
  }
}

class WriterTest : public NotesAppTest {
 protected:
  Note written_note() {
    Note note;
    note.id = dec_16_0930_berlin;
    note.kind = "meeting";
    note.title = "Untitled notes";
    note.lines = five_lines();
    note.permit = "permit-9";
    note.context = {{"attendees", {"Ada"}}, {"typed", "my notes"}, {"unknown", 1}};
    note.followups = nlohmann::json::array({{{"text", "Send deck"}, {"done", true}, {"added", 5}}});
    return note;
  }
};

TEST_F(WriterTest, RewriteSendsTheTranscriptAndStoresWhatCameBack) {
  {
    auto settings = app.state().settings.lock();
    settings->display_name = "Sam";
    settings->vocabulary = {"Tirnel"};
  }
  cloud::selected_workspace().store(5);  // the writer sends no workspace
  save(written_note());
  peer.answer("/v1/notes", ServiceAnswer{200, R"({"notes":"# Plan","title":"Roadmap",
      "followups":[{"text":"Send deck"},{"text":"Book room"}]})"});
  auto answer = app.call("notes_rewrite", {{"id", dec_16_0930_berlin}, {"template", {{"name", "1:1"}}}});
  ASSERT_TRUE(answer && answer->resolved) << (answer ? answer->value.dump() : "no answer");

  const auto requests = peer.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/v1/notes");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok-notes");
  EXPECT_EQ(requests[0].header("X-Workspace-Id"), std::nullopt);
  EXPECT_EQ(nlohmann::json::parse(requests[0].body),
            nlohmann::json({{"permit", "permit-9"},
                  {"transcript", "[00:01] Me: A B\n[00:05] Them (speaker 2): C D\n[00:12] Them: E"},
                  {"template", {{"name", "1:1"}}},
                  {"kind", "meeting"},
                  {"context",
                   {{"me", "Sam"},
                    {"attendees", {"Ada"}},
                    {"typed", "my notes"},
                    {"event", nullptr},
                    {"file", nullptr},
                    {"date", "Wednesday, December 16, 2026"},
                    {"day", "2026-12-16T09:30"},
                    {"vocabulary", {"Tirnel"}}}}}));
  // Keys go out in byte order.
  EXPECT_LT(requests[0].body.find("\"context\""), requests[0].body.find("\"kind\""));

  const nlohmann::json followups = nlohmann::json::array({{{"text", "Send deck"}, {"done", true}, {"added", 5}},
                                      {{"text", "Book room"}}});
  EXPECT_EQ(answer->value["notes"], "# Plan");
  EXPECT_EQ(answer->value["title"], "Roadmap");
  EXPECT_EQ(nlohmann::json(answer->value["followups"]), followups);
  auto stored = notes_get(folder(), dec_16_0930_berlin);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->title, "Roadmap");
  EXPECT_EQ(stored->template_, nlohmann::json({{"name", "1:1"}}));
  EXPECT_EQ(stored->followups, followups);
  EXPECT_GT(stored->updated, 0u);
}

TEST_F(WriterTest, AnUploadIsSentWithoutItsDay) {
  Note note = written_note();
  note.kind = "upload";
  save(note);
  auto answer = app.call("notes_rewrite", {{"id", note.id}, {"template", nullptr}});
  ASSERT_TRUE(answer && answer->resolved);
  const nlohmann::json body = nlohmann::json::parse(peer.requests().at(0).body);
  EXPECT_EQ(body["context"]["date"], "");
  EXPECT_EQ(body["context"]["day"], "");
  EXPECT_EQ(answer->value["title"], "Notes") << "an empty answer gives the default title";
  EXPECT_EQ(answer->value["notes"], "");
}

TEST_F(WriterTest, FailuresLeaveTheStoredNoteAsItWas) {
  struct Case {
    const char* what;
    bool permit;
    std::optional<ServiceAnswer> answer;  // none: nothing may be sent
    std::string sentence;
  };
  // In this order: a client may send again on a dropped connection, so the drop lasts.
  const Case cases[] = {
      {"no permit", false, std::nullopt, "These notes can't be rewritten anymore."},
      {"500 without error", true, ServiceAnswer{500, "{}"}, "Couldn't write the notes. Try again."},
      {"error text", true, ServiceAnswer{403, R"({"error":"Your plan has no notes left."})"}, "Your plan has no notes left."},
      {"no answer", true, ServiceAnswer{.way = ServiceAnswer::Way::drop}, "Couldn't reach Tirnel. Check your connection."},
  };
  for (const Case& c : cases) {
    Note note = written_note();
    if (!c.permit) note.permit.reset();
    save(note);
    const std::string before = testing::read_file(folder() / "notes" / (std::to_string(note.id) + ".json"));
    const std::size_t sent = peer.requests().size();
    if (c.answer) peer.answer("/v1/notes", {*c.answer});
    auto answer = app.call("notes_rewrite", {{"id", note.id}, {"template", "t"}});
    ASSERT_TRUE(answer) << c.what;
    EXPECT_FALSE(answer->resolved) << c.what;
    EXPECT_EQ(answer->value, c.sentence) << c.what;
    EXPECT_EQ(peer.requests().size() > sent, c.answer.has_value()) << c.what;
    EXPECT_EQ(testing::read_file(folder() / "notes" / (std::to_string(note.id) + ".json")), before) << c.what;
  }
  auto gone = app.call("notes_rewrite", {{"id", 12345}, {"template", "t"}});
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->value, "That note is gone.");
}

TEST_F(WriterTest, MeetingUsageGoesToTodayByKind) {
  add_meeting_usage(app.app(), "thinking", 0);
  EXPECT_TRUE(events("usage").empty());
  add_meeting_usage(app.app(), "thinking", 90);
  add_meeting_usage(app.app(), "meeting", 30);
  const settings::Usage usage = app.state().usage.copy();
  ASSERT_EQ(usage.daily.size(), 1u);
  EXPECT_EQ(usage.daily.begin()->second.thinking_seconds, 90.0);
  EXPECT_EQ(usage.daily.begin()->second.meeting_seconds, 30.0);
  const auto emitted = events("usage");
  ASSERT_EQ(emitted.size(), 2u);
  EXPECT_EQ(emitted.back(), tirnel::json::to_value(usage));
}

}  // namespace
}  // namespace tirnel::notes
