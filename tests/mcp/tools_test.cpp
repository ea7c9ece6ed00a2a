/*
 * Checks the meeting tools from the outside: a test puts notes as JSON files into a temporary
 * folder, runs a tool call on that folder and compares the answer after it has been written out
 * and parsed back. The fixtures build on each other, one pinning the time zone and the next adding
 * a virtual clock, a queue of notes and a data folder. Notes wait in the queue until the next call
 * through the fixture's helpers flushes them to disk, so a note has to be finished before that
 * call. The files then stay for the rest of the test. Tests that need an odd call shape, another
 * folder or control over when files are written flush by hand and run the tool directly.
 */
#include "mcp/tools.h"

#include <date/tz.h>
#include <fmt/core.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <list>
#include <optional>

#include "json/writer.h"
#include "mcp/dates.h"
#include "mcp/written_answer.h"
#include "notes/note_record.h"
#include "runtime/clock.h"
#include "runtime/virtual_clock.h"
#include "support/descriptors.h"
#include "support/temp_dir.h"

namespace tirnel::mcp {
namespace {

using namespace std::chrono;
using notes::Line;
using notes::Note;

// Every test runs in Berlin, which has daylight-saving changes.
class PinnedZone : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old value is copied into a string before setenv, since the pointer getenv gives may no
    // longer hold it once the variable changes.
    if (const char* tz = std::getenv("TZ")) previous_ = tz;
    setenv("TZ", "Europe/Berlin", 1);
  }
  void TearDown() override {
    // A variable that was not set before is removed again rather than left as an empty string,
    // which is a different setting.
    if (previous_) {
      setenv("TZ", previous_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
  }

 private:
  std::optional<std::string> previous_;
};

std::string note_file(const Note& note) { return tirnel::json::to_text(note, tirnel::json::Layout::Pretty); }

// Unix ms of a Berlin wall-clock time.
std::uint64_t berlin(int y, unsigned m, unsigned d, int hour = 0, int minute = 0) {
  // The time is built without a zone and then placed in Berlin, so 2026-07-01 09:05 becomes 07:05
  // UTC. to_sys throws for a local time that is skipped or occurs twice at a clock change, so
  // callers must pass one that exists exactly once.
  const auto local = date::local_days{date::year{y} / m / d} + hours{hour} + minutes{minute};
  return static_cast<std::uint64_t>(
      duration_cast<milliseconds>(date::locate_zone("Europe/Berlin")->to_sys(local).time_since_epoch()).count());
}

class Tools : public PinnedZone {
 protected:
  // Only queues the note. The reference lets a test fill in further fields, and it stays good
  // until the next write_all, which empties the queue; changes must be made before then to reach
  // the file.
  Note& add(std::uint64_t id, const std::string& title, const std::string& notes_text = "notes") {
    Note note;
    note.id = id;
    note.kind = "meeting";
    note.title = title;
    note.notes = notes_text;
    added_.push_back(note);
    return added_.back();
  }
  void write_all() {
    std::filesystem::create_directories(folder());
    for (const auto& note : added_) {
      // The file is named after the id, so adding a note with an id already on disk replaces that
      // meeting instead of adding a second one.
      testing::write_file(folder() / (std::to_string(note.id) + ".json"), note_file(note));
    }
    // Ends every reference add has handed out, and keeps later calls from writing these notes
    // again.
    added_.clear();
  }
  std::filesystem::path folder() const { return data_.path() / "notes"; }

  nlohmann::json call(const std::string& tool, const nlohmann::json& arguments) {
    // Flushing first is what makes notes added since the last call visible to this one.
    write_all();
    return written(call_tool(folder(), {{"name", tool}, {"arguments", arguments}}));
  }
  // The structured value of a successful call, checked against its text form.
  nlohmann::json value(const std::string& tool, const nlohmann::json& arguments) {
    const auto result = call(tool, arguments);
    EXPECT_FALSE(result.contains("isError")) << result.dump();
    // Both forms must hold the same value. Comparing parsed JSON ignores blanks and key order;
    // TheTextFormIndentsEachLevelByTwoBlanks pins the exact text.
    EXPECT_EQ(nlohmann::json::parse(result["content"][0]["text"].get<std::string>()), result["structuredContent"]);
    return result["structuredContent"];
  }
  // An error answer has its message as plain text and no structured part, so the message is
  // returned as it stands for comparison.
  std::string error(const std::string& tool, const nlohmann::json& arguments) {
    const auto result = call(tool, arguments);
    EXPECT_EQ(result["isError"], true);
    EXPECT_FALSE(result.contains("structuredContent"));
    return result["content"][0]["text"];
  }
  std::vector<std::string> ids(const nlohmann::json& items) {
    std::vector<std::string> found;
    // Ids are expected as JSON strings; a number would throw in this conversion. The order of the
    // answer is kept, so comparing the result checks the sorting too.
    for (const auto& item : items) found.push_back(item["id"]);
    return found;
  }

  // The tools leave out meetings past the retention, 90 days while there is no settings.json.
  // Time stands a day after the epoch, shortly after the small ids most tests give their
  // meetings, unless a test sets it after its own.
  void set_now(std::uint64_t millis) { clock_.set_wall(runtime::WallTime(milliseconds(millis))); }

  runtime::VirtualClock clock_{runtime::WallTime(days(1))};
  // Declared after clock_, which it is built from: members are destroyed in reverse order, so it
  // is gone before the clock is.
  runtime::ScopedClock scoped_clock_{clock_};
  // A list and not a vector, because adding more notes must not move those a test still holds a
  // reference to.
  std::list<Note> added_;
  // The notes go into a subfolder, which leaves room beside it for settings.json, as the retention
  // test needs.
  testing::TempDir data_;
};

TEST_F(Tools, AnyOtherCallShapeIsAnUnknownTool) {
  add(1, "x");
  write_all();
  for (const char* params :
       {"null", "[1]", "\"search_meetings\"", R"({"name": 7})", R"({"name": ""})", R"({"name": "Search_meetings"})"}) {
    const auto result = written(call_tool(folder(), nlohmann::json::parse(params)));
    EXPECT_EQ(result.dump(), R"({"content":[{"text":"Unknown tool.","type":"text"}],"isError":true})") << params;
  }
  // Arguments that are not an object don't fail the call: the tool runs as if none were given and
  // lists the one meeting.
  const auto listed = written(call_tool(folder(), {{"name", "list_meetings"}, {"arguments", "not an object"}}));
  EXPECT_EQ(listed["structuredContent"]["meetings"].size(), 1u);
}

TEST_F(Tools, SummariesAndTheirTextForm) {
  set_now(berlin(2026, 7, 4));
  auto& note = add(berlin(2026, 7, 1, 9, 5), "Weekly");
  note.seconds = 2700;
  // A context value that is not text, here the number 5, must not upset the summary.
  note.context = {{"attendees", "Ana, Bo"}, {"typed", 5}};
  add(berlin(2026, 7, 2), "Short").seconds = 29;
  add(berlin(2026, 7, 3), "Half").seconds = 90;
  const auto result = call("list_meetings", nlohmann::json::object());
  // Newest comes first, so the meeting of 1 July is the last of the three. Its 2700 seconds give
  // 45.0 minutes.
  EXPECT_EQ(result["structuredContent"]["meetings"][2].dump(),
            fmt::format(R"({{"attendees":"Ana, Bo","date":"2026-07-01 09:05","id":"{}","kind":"meeting",)"
                        R"("minutes":45.0,"title":"Weekly"}})",
                        berlin(2026, 7, 1, 9, 5)));
  // Minutes are rounded to whole ones but written as a floating-point number: 29 seconds are 0.48
  // minutes and give 0.0, 90 seconds are 1.5 and give 2.0.
  EXPECT_EQ(result["structuredContent"]["meetings"][1]["minutes"].dump(), "0.0");
  EXPECT_EQ(result["structuredContent"]["meetings"][0]["minutes"].dump(), "2.0");
  // The newest meeting has no context at all, yet its summary still starts with the attendees key.
  EXPECT_EQ(result["content"][0]["text"].get<std::string>().substr(0, 40),
            "{\n  \"meetings\": [\n    {\n      \"attendees");
}

TEST_F(Tools, SearchNeedsEveryWordAnywhere) {
  add(1, "Acme sync", "We discussed the security review.\nBudget later.");
  auto& other = add(2, "Other", "");
  // This meeting has one search word in a transcript line and the other in the typed notes,
  // neither in its title, so it is found only if the words may come from different places.
  other.lines = {{"them", "The SECURITY team joins", 0, std::nullopt}};
  other.context = {{"typed", "acme"}};
  add(3, "Start", "Nothing here");

  EXPECT_EQ(error("search_meetings", {{"query", "  "}}), "Give some words to search for.");
  EXPECT_EQ(error("search_meetings", nlohmann::json::object()), "Give some words to search for.");
  // The missing query decides the answer; the unusable limit next to it brings no error of its
  // own.
  EXPECT_EQ(error("search_meetings", {{"query", 5}, {"limit", "x"}}), "Give some words to search for.");
  EXPECT_EQ(ids(value("search_meetings", {{"query", "SECURITY ACME"}})["meetings"]),
            (std::vector<std::string>{"2", "1"}));
  // A word also matches inside a longer one: "art" is found in "Start".
  EXPECT_EQ(ids(value("search_meetings", {{"query", "art"}})["meetings"]), std::vector<std::string>{"3"});
  const auto title_only = value("search_meetings", {{"query", "sync"}})["meetings"];
  ASSERT_EQ(title_only.size(), 1u);
  // A match in the title is enough to find the meeting but gives no excerpt, as excerpts come from
  // the notes and the transcript lines.
  EXPECT_EQ(title_only[0]["excerpts"], nlohmann::json::array());
}

// One meeting of 20,000 lines with the word only at its end: the word repeated 100,000 times in
// two cases gives the single word's answer, and repeats among other words keep the first
// word's excerpts.
TEST_F(Tools, ARepeatedWordAsksNothingMore) {
  auto& meeting = add(1, "Planning", "Roadmap");
  // The running number makes every line different, so excerpts of two lines can't be merged as
  // duplicates and show which line was picked.
  for (int i = 0; i < 20'000; ++i)
    meeting.lines.push_back({"them", fmt::format("we went over the roadmap, the hiring plan and the budget, line {:05}", i),
                             static_cast<std::uint64_t>(i), std::nullopt});
  meeting.lines.back().text += " zanzibar";
  std::string repeated;
  // Alternates case as well as the blank or tab after the word, so the repeats are equal only
  // after splitting and case folding.
  for (int i = 0; i < 100'000; ++i) repeated += i % 2 ? "zanzibar " : "ZANZIBAR\t";
  const auto single = call("search_meetings", {{"query", "zanzibar"}});
  ASSERT_EQ(single["structuredContent"]["meetings"].size(), 1u) << single.dump();
  EXPECT_EQ(call("search_meetings", {{"query", repeated}}), single);

  const auto mixed = value("search_meetings", {{"query", "budget Zanzibar BUDGET zanzibar budget"}})["meetings"];
  ASSERT_EQ(mixed.size(), 1u);
  EXPECT_EQ(mixed[0]["excerpts"], value("search_meetings", {{"query", "budget zanzibar"}})["meetings"][0]["excerpts"]);
  // Excerpts follow the order in which words first appear in the query. With "budget" first, the
  // first line of the meeting leads; below, with "zanzibar" first, the last line does.
  EXPECT_EQ(mixed[0]["excerpts"][0], "we went over the roadmap, the hiring plan and the budget, line 00000");
  EXPECT_EQ(value("search_meetings", {{"query", "zanzibar budget zanzibar"}})["meetings"][0]["excerpts"][0],
            "we went over the roadmap, the hiring plan and the budget, line 19999 zanzibar");
}

TEST_F(Tools, ExcerptsAreCleanedDeduplicatedAndAtMostThree) {
  struct Case {
    std::string notes;
    const char* query;
    nlohmann::json excerpts;
  };
  // Markdown marks are stripped, and lines equal after trimming count once. A long line is cut to
  // its first 240 characters even if the word falls outside them. The limit counts characters and
  // not bytes: "ÄCME ünd " is 9 characters, which leaves room for 231 of the 250 that follow.
  const Case cases[] = {
      {"- We chose **Acme** for hosting", "acme", nlohmann::json::array({"We chose Acme for hosting"})},
      {"### acme", "acme", nlohmann::json::array({"acme"})},
      {"acme one\r\nacme two\nacme three\nacme four", "acme", nlohmann::json::array({"acme one", "acme two", "acme three"})},
      {"acme\nacme\n  acme  ", "acme", nlohmann::json::array({"acme"})},
      {"** - acme", "acme", nlohmann::json::array({"acme"})},
      {std::string(300, 'x') + " acme", "acme", nlohmann::json::array({std::string(240, 'x')})},
      {"ÄCME ünd " + std::string(250, 'e'), "ÄcMe", nlohmann::json::array({"ÄCME ünd " + std::string(231, 'e')})},
  };
  for (const auto& c : cases) {
    // Reusing id 1 overwrites the file of the case before, so each search sees a single meeting.
    add(1, "t", c.notes);
    const auto found = value("search_meetings", {{"query", c.query}});
    ASSERT_EQ(found["meetings"].size(), 1u) << c.notes;
    EXPECT_EQ(found["meetings"][0]["excerpts"], c.excerpts) << c.notes;
  }
  // The notes are used up before the transcript lines, so the fourth match, "last acme", falls to
  // the limit of three.
  auto& from_lines = add(1, "t", "acme in notes");
  from_lines.lines = {
      {"me", "acme said", 0, std::nullopt}, {"me", "more acme", 1, std::nullopt}, {"me", "last acme", 2, std::nullopt}};
  EXPECT_EQ(value("search_meetings", {{"query", "acme"}})["meetings"][0]["excerpts"],
            nlohmann::json::array({"acme in notes", "acme said", "more acme"}));
}

TEST_F(Tools, LimitsTakeDefaultsAndBounds) {
  // More meetings than the larger of the two upper bounds, 100, so a size in the answer comes from
  // the limit and not from running out of meetings.
  for (std::uint64_t id = 1; id <= 120; ++id) add(id, "Standup");
  struct Case {
    nlohmann::json limit;
    std::size_t search;
    std::size_t list;
  };
  // An integer is brought into range: 0 becomes 1, and 500 becomes 50 for a search and 100 for a
  // list. A text, a negative number, 2.0 or null counts as no limit and gives the defaults, 10 and
  // 20.
  const Case cases[] = {
      {0, 1, 1}, {500, 50, 100}, {"5", 10, 20}, {-3, 10, 20}, {2.0, 10, 20}, {7, 7, 7}, {nullptr, 10, 20},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(value("search_meetings", {{"query", "standup"}, {"limit", c.limit}})["meetings"].size(), c.search)
        << c.limit;
    EXPECT_EQ(value("list_meetings", {{"limit", c.limit}})["meetings"].size(), c.list) << c.limit;
  }
  // Ids are ordered as numbers; ordered as text, "99" would come before "120".
  EXPECT_EQ(ids(value("list_meetings", {{"limit", 2}})["meetings"]), (std::vector<std::string>{"120", "119"}));
}

TEST_F(Tools, SearchTakesTheNewestMatchesAcrossAManyMeetingsFolder) {
  // The 60 matches lie beneath 540 newer meetings without the word. The limit has to count matches
  // and not meetings looked at, which gives 60 down to 11.
  for (std::uint64_t id = 1; id <= 600; ++id) add(id, id <= 60 ? "Budget review" : "Standup");
  const auto found = value("search_meetings", {{"query", "budget"}, {"limit", 50}})["meetings"];
  ASSERT_EQ(found.size(), 50u);
  EXPECT_EQ(found.front()["id"], "60");
  EXPECT_EQ(found.back()["id"], "11");
}

TEST_F(Tools, DateBoundsAreLocalDaysInclusive) {
  set_now(berlin(2026, 3, 14));
  // One minute before midnight, so 23:59 on 9 March, the last minute outside the bound.
  add(berlin(2026, 3, 10) - 60'000, "before since");
  add(berlin(2026, 3, 10), "at since");
  add(berlin(2026, 3, 12, 23, 59), "last minute of until");
  add(berlin(2026, 3, 13, 0, 1), "after until");
  struct Case {
    nlohmann::json arguments;
    std::vector<std::string> titles;
  };
  // A date alone covers its whole local day at either end, while one with a time starts at that
  // minute. A bound that can't be read, be it words, a trailing blank or a number, is dropped and
  // the list comes back unbounded.
  const Case cases[] = {
      {{{"since", "2026-03-10"}}, {"after until", "last minute of until", "at since"}},
      {{{"until", "2026-03-12"}}, {"last minute of until", "at since", "before since"}},
      {{{"since", "2026-03-10"}, {"until", "2026-03-12"}}, {"last minute of until", "at since"}},
      {{{"since", "2026-03-12T23:59"}}, {"after until", "last minute of until"}},
      {{{"since", "March 10"}}, {"after until", "last minute of until", "at since", "before since"}},
      {{{"since", "2026-03-10 "}}, {"after until", "last minute of until", "at since", "before since"}},
      {{{"since", 20260310}}, {"after until", "last minute of until", "at since", "before since"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> titles;
    const auto listed = value("list_meetings", c.arguments);
    for (const auto& item : listed["meetings"]) titles.push_back(item["title"]);
    EXPECT_EQ(titles, c.titles) << c.arguments;
  }
}

TEST_F(PinnedZone, DatesFollowTheLocalZone) {
  EXPECT_EQ(parse_date("2026-03-10"), static_cast<std::int64_t>(berlin(2026, 3, 10)));
  EXPECT_EQ(parse_date("2026-07-01T09:05"), static_cast<std::int64_t>(berlin(2026, 7, 1, 9, 5)));
  // At the clock change in March 02:30 is skipped, and in October it occurs twice; neither names
  // one instant, so neither gives a date. The rest are days or hours that don't exist or shapes
  // other than the two accepted.
  for (const char* unusable : {"2026-03-29T02:30", "2026-10-25T02:30", "2026-02-30", "2026-03-10T24:00", "2026-03-10T",
                               "2026/03/10", "", "2026-03-10T09:05:00"}) {
    EXPECT_FALSE(parse_date(unusable)) << unusable;
  }
  EXPECT_EQ(format_date(berlin(2026, 10, 25, 1, 59)), "2026-10-25 01:59");
  // Berlin was an hour ahead of UTC in January 1970.
  EXPECT_EQ(format_date(0), "1970-01-01 01:00");
  // A time too large to be a date gives an empty text rather than a wrapped one.
  EXPECT_EQ(format_date(UINT64_MAX), "");
}

TEST_F(Tools, GetMeetingFindsItsIdInAnyUsableForm) {
  auto& note = add(1234, "Review", "The notes");
  note.context = {{"typed", "my own"}};
  note.asks = {{"Who?", "Ana", 5, 0.0}, {"When?", "Friday", 6, 0.0}};
  for (const nlohmann::json& id : {nlohmann::json(1234), nlohmann::json("1234"), nlohmann::json("+1234"), nlohmann::json("001234")}) {
    const auto meeting = value("get_meeting", {{"id", id}});
    EXPECT_EQ(meeting["title"], "Review") << id;
    EXPECT_EQ(meeting["notes"], "The notes");
    EXPECT_EQ(meeting["my_notes"], "my own");
    EXPECT_EQ(meeting["questions"].dump(),
              R"([{"answer":"Ana","question":"Who?"},{"answer":"Friday","question":"When?"}])");
    EXPECT_FALSE(meeting.contains("transcript"));
  }
  // 18446744073709551616 is 2 to the power of 64, one more than an unsigned 64-bit id can hold,
  // and must be refused rather than wrap to 0.
  for (const nlohmann::json& id : {nlohmann::json(-1), nlohmann::json(1.5), nlohmann::json(""), nlohmann::json("abc"), nlohmann::json("+"), nlohmann::json("-5"),
                         nlohmann::json("18446744073709551616"), nlohmann::json(nullptr)}) {
    EXPECT_EQ(error("get_meeting", {{"id", id}}), "Give the meeting id.") << id;
  }
  EXPECT_EQ(error("get_meeting", nlohmann::json::object()), "Give the meeting id.");
  // A well-formed id without a meeting gets a different message from an unusable one.
  EXPECT_EQ(error("get_meeting", {{"id", 99}}), "No meeting with that id on this PC.");
}

TEST_F(Tools, TheTranscriptIsLabelledTimedAndCapped) {
  auto& note = add(1, "t");
  // Lines keep their stored order even when their times don't rise. Minutes run on past 60 without
  // hours, and part seconds are dropped: 61,999 ms is 01:01. A speaker number replaces "Them" but
  // has no effect on "Me".
  note.lines = {{"me", "Hello", 75 * 60'000 + 3'000, std::nullopt},
                {"them", "Hi", 5'000, 2},
                {"them", "Yes", 61'999, std::nullopt},
                {"me", "Bye", 0, 4}};
  EXPECT_EQ(value("get_meeting", {{"id", 1}, {"include_transcript", true}})["transcript"],
            "[75:03] Me: Hello\n[00:05] Speaker 2: Hi\n[01:01] Them: Yes\n[00:00] Me: Bye");
  // Only the JSON value true asks for the transcript; a text "true" or a 1 does not.
  for (const nlohmann::json& no : {nlohmann::json("true"), nlohmann::json(1), nlohmann::json(false)}) {
    EXPECT_FALSE(value("get_meeting", {{"id", 1}, {"include_transcript", no}}).contains("transcript")) << no;
  }

  // "[00:00] Me: " is 12 characters; "é" is one character of two bytes.
  auto& whole = add(2, "t", "");
  // 12 + 119,987 + 1 makes exactly 120,000 characters, the most that is kept whole, though it is
  // 120,001 bytes. The next meeting has one character more and is cut back to 120,000, with the
  // notice added on top.
  whole.lines = {{"me", std::string(119'987, 'a') + "é", 0, std::nullopt}};
  auto& longer = add(3, "t", "");
  longer.lines = {{"me", std::string(119'987, 'a') + "éb", 0, std::nullopt}};
  EXPECT_EQ(value("get_meeting", {{"id", 2}, {"include_transcript", true}})["transcript"],
            "[00:00] Me: " + std::string(119'987, 'a') + "é");
  EXPECT_EQ(value("get_meeting", {{"id", 3}, {"include_transcript", true}})["transcript"],
            "[00:00] Me: " + std::string(119'987, 'a') + "é\n[transcript shortened]");
}

TEST_F(Tools, ActionItemsComeFromLevelTwoActionSections) {
  const auto now = berlin(2026, 6, 30, 12);
  set_now(now);
  constexpr std::uint64_t day = 86'400'000;
  add(now - 1000, "Sales", "## Next steps\n- Send the deck\n## Notes\n- Not an item");
  // A level-three heading opens no section. Under the level-two one, "*" and indented "-" bullets
  // count, but a dash without a blank after it and a numbered line don't.
  add(now - 2000, "Three", "### Next steps\n- no\n## Follow-ups\n* Call Bo\n  - Email Ana  \n-x\n1. no");
  // This meeting and the next lie on either side of how far back the tool looks when no since is
  // given: 13 days is within it, 15 days is not.
  add(now - 13 * day, "Recent", "## To-do list\n- Book room");
  add(now - 15 * day, "Old", "## Action items\n- Too old");
  add(now - 3000, "Acme", "## ACTION ITEMS\n- Acme contract");

  std::vector<std::string> items;
  const auto listed = value("list_action_items", nlohmann::json::object());
  for (const auto& item : listed["action_items"]) items.push_back(item["item"]);
  EXPECT_EQ(items, (std::vector<std::string>{"Send the deck", "Call Bo", "Email Ana", "Acme contract", "Book room"}));

  const auto since = value("list_action_items", {{"since", "2026-06-01"}, {"query", "acme"}})["action_items"];
  EXPECT_EQ(
      since.dump(),
      fmt::format(R"([{{"date":"2026-06-30 11:59","id":"{}","item":"Acme contract","meeting":"Acme"}}])", now - 3000));
  // An earlier since widens the default span, so "Too old" joins the five items above.
  EXPECT_EQ(value("list_action_items", {{"since", "2026-01-01"}})["action_items"].size(), 6u);
}

// The text form of an answer byte for byte, two blanks a level, on both roads it is written by:
// a value held whole (nested four deep here), and one whose elements are made while written.
TEST_F(Tools, TheTextFormIndentsEachLevelByTwoBlanks) {
  const auto now = berlin(2026, 6, 30, 12);
  set_now(now);
  add(now - 60'000, "Acme", "## Next steps\n- Send the deck\n- Call Bo").context = {{"attendees", "Ana"}};
  struct Case {
    std::string tool;
    nlohmann::json arguments;
    std::string text;
  };
  const Case cases[] = {
      {"search_meetings", {{"query", "deck"}},
       fmt::format("{{\n"
                   "  \"meetings\": [\n"
                   "    {{\n"
                   "      \"attendees\": \"Ana\",\n"
                   "      \"date\": \"2026-06-30 11:59\",\n"
                   "      \"excerpts\": [\n"
                   "        \"Send the deck\"\n"
                   "      ],\n"
                   "      \"id\": \"{}\",\n"
                   "      \"kind\": \"meeting\",\n"
                   "      \"minutes\": 0.0,\n"
                   "      \"title\": \"Acme\"\n"
                   "    }}\n"
                   "  ]\n"
                   "}}",
                   now - 60'000)},
      {"list_action_items", nlohmann::json::object(),
       fmt::format("{{\n"
                   "  \"action_items\": [\n"
                   "    {{\n"
                   "      \"date\": \"2026-06-30 11:59\",\n"
                   "      \"id\": \"{0}\",\n"
                   "      \"item\": \"Send the deck\",\n"
                   "      \"meeting\": \"Acme\"\n"
                   "    }},\n"
                   "    {{\n"
                   "      \"date\": \"2026-06-30 11:59\",\n"
                   "      \"id\": \"{0}\",\n"
                   "      \"item\": \"Call Bo\",\n"
                   "      \"meeting\": \"Acme\"\n"
                   "    }}\n"
                   "  ]\n"
                   "}}",
                   now - 60'000)},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.tool);
    const auto result = call(each.tool, each.arguments);
    // Compared as raw text, since parsing would lose the very blanks and line breaks under test.
    EXPECT_EQ(result["content"][0]["text"].get<std::string>(), each.text);
  }
}

// With no descriptor to spare the notes folder can't be read: each tool says so, rather than
// answering that there are no meetings, and is served in full once descriptors are free.
TEST_F(Tools, ANotesFolderThatCantBeReadForNowIsAnErrorNotNoMeetings) {
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  // The undefined-behaviour checker tells a caught exception's type through a pipe of its own.
  GTEST_SKIP() << "a sanitizer needs descriptors of its own where an exception is caught";
#endif
  set_now(berlin(2026, 6, 30, 12));
  add(berlin(2026, 6, 29), "Acme", "## Next steps\n- Send the deck");
  // The file must be on disk before the descriptors are taken, as writing it needs one itself.
  write_all();
  const nlohmann::json calls[] = {
      {{"name", "search_meetings"}, {"arguments", {{"query", "acme"}}}},
      {{"name", "list_meetings"}, {"arguments", nlohmann::json::object()}},
      {{"name", "get_meeting"}, {"arguments", {{"id", berlin(2026, 6, 29)}}}},
      {{"name", "list_action_items"}, {"arguments", nlohmann::json::object()}},
  };
  for (const nlohmann::json& params : calls) {
    SCOPED_TRACE(params["name"].get<std::string>());
    // Declared outside the block so that the answer outlives it and is written out once
    // descriptors are free again.
    std::optional<ToolAnswer> refused;
    {
      const testing::DescriptorsTaken taken;
      refused.emplace(call_tool(folder(), params));
    }
    EXPECT_EQ(written(*refused).dump(),
              R"({"content":[{"text":"Couldn't read the meetings on this PC: Too many open files.","type":"text"}],)"
              R"("isError":true})");
    // The same call again: a failed read must leave nothing behind that spoils the next one.
    const auto served = written(call_tool(folder(), params));
    EXPECT_FALSE(served.contains("isError")) << served.dump();
    EXPECT_NE(served.dump().find("Acme"), std::string::npos) << served.dump();
  }
}

TEST_F(Tools, EmptyMeetingsAndOtherFilesAreInvisible) {
  // Neither notes nor transcript lines, so this meeting is hidden from list, lookup and search,
  // even from a search for its own title.
  add(1, "empty", "");
  add(2, "kept", "x");
  write_all();
  // The ending is matched by case, so "3.JSON" is passed over although its content is a good note.
  // The file cut off in the middle is skipped without failing the call.
  testing::write_file(folder() / "3.JSON", note_file(Note{3, "", "capital", {}, 0, {}, "x"}));
  testing::write_file(folder() / "4.tmp", note_file(Note{4, "", "temp", {}, 0, {}, "x"}));
  testing::write_file(folder() / "5.json", "{\"id\": 5, \"notes\": ");
  EXPECT_EQ(ids(value("list_meetings", nlohmann::json::object())["meetings"]), std::vector<std::string>{"2"});
  EXPECT_EQ(error("get_meeting", {{"id", 1}}), "No meeting with that id on this PC.");
  EXPECT_EQ(value("search_meetings", {{"query", "empty"}})["meetings"], nlohmann::json::array());

  // A folder that doesn't exist means no meetings, unlike one that can't be read, which is an
  // error. The call also leaves out its arguments altogether.
  const auto nowhere = written(call_tool(data_.path() / "missing", {{"name", "list_meetings"}}));
  EXPECT_EQ(nowhere["structuredContent"].dump(), R"({"meetings":[]})");
}

// A meeting past the retention in force (the one settings.json holds, the default while there
// is no settings.json) is out of the user's view: no tool hands it out, also while its file
// waits for the program's pruning. Without a retention of the user's (a damaged file, a
// retention that stands in) nothing is left out.
TEST_F(Tools, AMeetingPastTheStoredRetentionIsServedByNoTool) {
  constexpr std::uint64_t day = 86'400'000;
  const std::uint64_t now = berlin(2026, 6, 30, 12);
  set_now(now);
  const std::string salary = std::to_string(now - 100 * day);
  add(now - 100 * day, "Salary talk", "## Next steps\n- Send the offer");
  // A millisecond older than the salary meeting but marked to be kept, so it is served in all
  // cases. With "Standup" it makes up the two meetings that are there whatever the retention.
  add(now - 100 * day - 1, "Kept review", "## Next steps\n- Book the room").keep = true;
  add(now - 10 * day, "Standup", "## Next steps\n- Ship it");
  write_all();
  const std::filesystem::path settings = data_.path() / "settings.json";
  const std::filesystem::path stand_in = data_.path() / "settings.json.stand-in";
  struct Case {
    const char* name;
    std::string stored;  // settings.json; none when empty
    bool standing_in;
    // Whether the salary meeting, 100 days old, is handed out.
    bool served;
  };
  const std::vector<Case> cases = {
      {"no settings.json: the default 90 days", "", false, false},
      {"30 days", R"({"notes_days": 30})", false, false},
      {"365 days", R"({"notes_days": 365})", false, true},
      {"a damaged file", R"({"notes_days": 30,)", false, true},
      {"a retention standing in", R"({"notes_days": 30})", true, true},
      {"a retention standing in, its settings.json gone", "", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the case before left; removing a file that isn't there is no error.
    std::filesystem::remove(settings);
    std::filesystem::remove(stand_in);
    if (!c.stored.empty()) testing::write_file(settings, c.stored);
    if (c.standing_in) {
      testing::write_file(stand_in, "");
      if (!c.stored.empty()) {
        std::filesystem::last_write_time(stand_in, std::filesystem::last_write_time(settings) + seconds(1));
      }
    }
    const auto listed = ids(value("list_meetings", nlohmann::json::object())["meetings"]);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), salary), c.served ? 1 : 0);
    EXPECT_EQ(listed.size(), c.served ? 3u : 2u);
    EXPECT_EQ(value("search_meetings", {{"query", "salary"}})["meetings"].size(), c.served ? 1u : 0u);
    EXPECT_EQ(call("get_meeting", {{"id", salary}}).contains("isError"), !c.served);
    // The early since switches off the tool's own shorter span, so only the retention can hide the
    // salary meeting's item.
    EXPECT_EQ(value("list_action_items", {{"since", "2000-01-01"}})["action_items"].size(), c.served ? 3u : 2u);
  }
}

}  // namespace
}  // namespace tirnel::mcp
