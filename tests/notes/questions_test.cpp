#include "notes/questions.h"

#include <gtest/gtest.h>

#include "notes/note_record.h"
#include "notes_app.h"

namespace tirnel::notes {
namespace {

using peers::ServiceAnswer;

class QuestionsTest : public NotesAppTest {
 protected:
  Note asked_note(std::size_t asks) {
    Note note;
    note.id = 1'700'000'000'000;
    note.kind = "thinking";
    note.title = "Ideas";
    note.lines = five_lines();
    for (std::size_t i = 0; i < asks; ++i) note.asks.push_back(Ask{"q" + std::to_string(i), "a" + std::to_string(i), i, 0.5});
    return note;
  }

  std::string file() { return testing::read_file(folder() / "notes" / "1700000000000.json"); }
};

TEST_F(QuestionsTest, TheLastSixAsksGoAlongAndTheAnswerIsKept) {
  {
    auto settings = app.state().settings.lock();
    settings->display_name = "Sam";
    settings->vocabulary = {"Tirnel"};
  }
  cloud::selected_workspace().store(9);
  save(asked_note(8));
  peer.answer("/v1/notes/ask", ServiceAnswer{200, R"({"answer":" Ship it. ","cost":3,"other":1})"});
  auto answer = app.call("notes_ask", {{"id", 1'700'000'000'000}, {"question", "\u3000 What next? \n"}});
  ASSERT_TRUE(answer && answer->resolved) << (answer ? answer->value.dump() : "no answer");

  const auto requests = peer.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok-notes");
  EXPECT_EQ(requests[0].header("X-Workspace-Id"), "9");
  nlohmann::json history = nlohmann::json::array();
  for (int i = 2; i < 8; ++i) history.push_back({{"q", "q" + std::to_string(i)}, {"a", "a" + std::to_string(i)}});
  EXPECT_EQ(nlohmann::json::parse(requests[0].body),
            nlohmann::json({{"permit", nullptr},
                  {"transcript", "[00:01] Me: A B\n[00:05] Them (speaker 2): C D\n[00:12] Them: E"},
                  {"notes", ""},
                  {"question", "What next?"},
                  {"history", history},
                  {"kind", "thinking"},
                  {"context", {{"me", "Sam"}, {"vocabulary", {"Tirnel"}}}}}));

  EXPECT_EQ(answer->value["q"], "What next?");
  EXPECT_EQ(answer->value["a"], " Ship it. ");
  EXPECT_TRUE(answer->value["cost"].is_number_float());
  EXPECT_EQ(answer->value["cost"], 3.0);
  EXPECT_GT(answer->value["at"].get<std::uint64_t>(), 0u);
  auto stored = notes_get(folder(), 1'700'000'000'000);
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->asks.size(), 9u);
  EXPECT_EQ(stored->asks.back().a, " Ship it. ");
}

TEST_F(QuestionsTest, AQuietAnswerIsStoredEmpty) {
  Note note = asked_note(0);
  note.permit = "p";
  note.notes = "# Notes";
  save(note);
  peer.answer("/v1/notes/ask", ServiceAnswer{200, "{}"});
  auto answer = app.call("notes_ask", {{"id", note.id}, {"question", "   "}});
  ASSERT_TRUE(answer && answer->resolved);
  EXPECT_EQ(nlohmann::json(answer->value), nlohmann::json::parse(R"({"q":"","a":"","at":)" + answer->value["at"].dump() + R"(,"cost":0.0})"));
  const nlohmann::json body = nlohmann::json::parse(peer.requests().at(0).body);
  EXPECT_EQ(body["history"], nlohmann::json::array());
  EXPECT_EQ(body["permit"], "p");
  EXPECT_EQ(body["notes"], "# Notes");
}

TEST_F(QuestionsTest, RefusalsAndFailuresLeaveTheNoteAsItWas) {
  struct Case {
    const char* what;
    bool lines;
    std::optional<ServiceAnswer> answer;  // none: nothing may be sent
    std::string sentence;
  };
  // In this order: a client may send again on a dropped connection, so the drop lasts.
  const Case cases[] = {
      {"no transcript", false, std::nullopt, "This note has no transcript to ask about."},
      {"500, not JSON", true, ServiceAnswer{500, "<html>", "text/html"}, "Couldn't answer right now. Try again."},
      {"400 with error", true, ServiceAnswer{400, R"({"error":"That question is too long."})"}, "That question is too long."},
      {"no answer", true, ServiceAnswer{.way = ServiceAnswer::Way::drop}, "Couldn't reach Tirnel. Check your connection."},
  };
  for (const Case& c : cases) {
    Note note = asked_note(1);
    if (!c.lines) note.lines.clear();
    save(note);
    const std::string before = file();
    const std::size_t sent = peer.requests().size();
    if (c.answer) peer.answer("/v1/notes/ask", {*c.answer});
    auto answer = app.call("notes_ask", {{"id", note.id}, {"question", "Why?"}});
    ASSERT_TRUE(answer) << c.what;
    EXPECT_FALSE(answer->resolved) << c.what;
    EXPECT_EQ(answer->value, c.sentence) << c.what;
    EXPECT_EQ(peer.requests().size() > sent, c.answer.has_value()) << c.what;
    EXPECT_EQ(file(), before) << c.what;
  }
  auto gone = app.call("notes_ask", {{"id", 1}, {"question", "Why?"}});
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->value, "That note is gone.");
}

}  // namespace
}  // namespace tirnel::notes
