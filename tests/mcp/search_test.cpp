/*
 * Holds the meeting search and listing tools to slow, plain versions of themselves. The two
 * functions at the top load every meeting, filter it in a simple loop and build the answer that
 * call_tool must match as dumped text, so order, excerpts and errors all count. The folder fixture
 * supplies odd note files for that comparison, and a further test puts many words behind long
 * texts. Virtual clocks set one day after the epoch keep the small ids within the retention.
 * Splitting a query into words is tested by itself at the end.
 */
#include "mcp/search.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>


#include "mcp/matching.h"
#include "mcp/meetings.h"
#include "mcp/written_answer.h"
#include "runtime/virtual_clock.h"
#include "support/temp_dir.h"

namespace tirnel::mcp {
namespace {


// list_meetings as first written: every meeting read into its record, the records walked
// newest first.
nlohmann::json list_by_records(const std::filesystem::path& folder, const nlohmann::json& arguments) {
  // Without a limit the listing stops at 20 meetings, while the search below stops at 10; both
  // numbers must agree with the tools' own defaults.
  const auto limit = arguments.contains("limit") ? arguments["limit"].get<std::uint64_t>() : 20;
  const auto range = date_range(arguments);
  auto listed = nlohmann::json::array();
  for (const auto& meeting : load_meetings(folder).notes) {
    // Tested before a meeting is added, so a limit of 0 gives an empty list, and meetings outside
    // the range do not use up the limit.
    if (listed.size() == limit) break;
    if (in_range(meeting, range)) listed.push_back(meeting_summary(meeting));
  }
  return written(tool_result({{"meetings", std::move(listed)}}));
}

// search_meetings as first written, the searchable text joined whole and mapped to lower
// case at once.
nlohmann::json search_by_records(const std::filesystem::path& folder, const nlohmann::json& arguments) {
  const auto words = query_words(arguments.value("query", nlohmann::json()));
  if (words.empty()) return written(tool_error("Give some words to search for."));
  const auto limit = arguments.contains("limit") ? arguments["limit"].get<std::uint64_t>() : 10;
  const auto range = date_range(arguments);
  auto found = nlohmann::json::array();
  for (const auto& meeting : load_meetings(folder).notes) {
    if (found.size() == limit) break;
    if (!in_range(meeting, range)) continue;
    // Words hold no white space, so the line feeds between the fields keep a word from matching
    // across the end of one field and the start of the next.
    std::string searchable = meeting.title + '\n' + context_text(meeting, "attendees") + '\n' + meeting.notes + '\n' +
                             context_text(meeting, "typed") + '\n';
    // The spoken lines are joined by single spaces with none before the first. With no lines the
    // loop body never runs, so front() is not called on an empty list.
    for (const auto& line : meeting.lines) searchable += (&line == &meeting.lines.front() ? "" : " ") + line.text;
    const auto lower = to_lower(searchable);
    // Every word must occur, each in whichever field it likes and also inside a longer word.
    const bool all = std::all_of(words.begin(), words.end(),
                                 [&](const std::string& word) { return lower.find(word) != std::string::npos; });
    const auto excerpts = meeting_text(meeting, words);
    // meeting_text must give excerpts exactly when the plain search finds every word; this checks
    // it for each meeting in range, even those that are then dropped.
    EXPECT_EQ(excerpts.has_value(), all) << meeting.id;
    if (!all || !excerpts) continue;
    auto item = meeting_summary(meeting);
    item["excerpts"] = *excerpts;
    found.push_back(std::move(item));
  }
  return written(tool_result({{"meetings", std::move(found)}}));
}

// A folder of odd notes: Unicode case, strict-reader fallbacks, refused and skipped files,
// equal ids, texts in every field.
class SearchFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(folder_);
    // Files 6 to 12 are served by no tool: one has no content, and the others have a repeated
    // top-level key, a wrong type, invalid UTF-8, a cut-off end or a name not ending in ".json".
    // File 4 is served although it is an array. In file 13 the key repeats inside "context", where
    // the later value counts, so "acme" finds it. The id in file 14 is the largest 64-bit value.
    const std::pair<const char*, std::string> files[] = {
        {"1.json", R"({"id":1,"kind":"meeting","title":"Acme kickoff","notes":"## Plan\n- **Acme** security review\n)"
                   R"(- budget\r\n### acme","context":{"attendees":"Ana Silva, Bo","typed":"call ACME back"}})"},
        {"2.json", R"({"id":2,"title":"ΟΔΥΣΣΕΥΣ","notes":"ΑΣ\nstraße İstanbul","context":{"attendees":"ΣΑΣ"},)"
                   R"("lines":[{"who":"me","text":"Ünïcode ÄCME talk","at":0},{"who":"them","text":"ΆΣ","at":5}]})"},
        {"3.json", R"({"id":3,"title":"Score","notes":"","seconds":95,)"
                   R"("lines":[{"who":"them","text":"it was 3-0 for acme","at":1,"speaker":2}]})"},
        {"4.json", R"([4,"meeting","Array form",null,60,[["me","acme in an array note",0]],"acme notes"])"},
        {"5.json", R"({"id":5,"title":"acme twin one","notes":"first twin acme"})"},
        {"5b.json", R"({"id":5,"title":"acme twin two","notes":"second twin acme"})"},
        {"6.json", R"({"id":6,"title":"acme but empty","notes":"","lines":[]})"},
        {"7.json", R"({"id":7,"title":"acme","notes":"acme","title":"twice"})"},
        {"8.json", R"({"id":8,"title":"acme","notes":"acme","lines":"none"})"},
        {"9.json", "{\"id\":9,\"title\":\"acme \xff\",\"notes\":\"acme\"}"},
        {"10.json", R"({"id":10,"title":"acme","notes":"acme")"},
        {"11.JSON", R"({"id":11,"title":"acme","notes":"acme"})"},
        {"12.json.tmp", R"({"id":12,"title":"acme","notes":"acme"})"},
        {"13.json", R"({"id":13,"title":"Dup context","notes":"x","context":{"attendees":"Old","attendees":"Acme Corp"}})"},
        {"14.json", R"({"id":18446744073709551615,"title":"far future","notes":"acme \u00e9t\u00c9\n\"quoted\" acme"})"},
        {"15.json", R"({"id":15,"title":"acme many","notes":"acme 1\nacme 2\nacme 2\nacme 3\nacme 4"})"},
    };
    for (const auto& [name, text] : files) testing::write_file(folder_ / name, text);
  }

  // A day after the epoch: the tools' default retention of 90 days keeps every id above.
  runtime::VirtualClock clock_{runtime::WallTime(std::chrono::days(1))};
  // Must stay below clock_, which it refers to: members are built in this order and destroyed in
  // reverse.
  runtime::ScopedClock scoped_clock_{clock_};
  testing::TempDir dir_;
  std::filesystem::path folder_ = dir_.path() / "notes";
};

TEST_F(SearchFolder, AnswersAsReadingEveryRecord) {
  // Eight meetings hold "acme", fewer than the default limit of 10, so only the cases with a limit
  // of their own cut the list short. The blank query compares the error answers.
  const nlohmann::json cases[] = {
      {{"query", "acme"}},
      {{"query", "acme"}, {"limit", 1}},
      {{"query", "acme"}, {"limit", 3}},
      {{"query", "ACME security"}},
      {{"query", "acme"}, {"since", "1970-01-01"}, {"until", "1970-01-01"}},
      {{"query", "οδυσσευς"}},
      {{"query", "ας"}},
      {{"query", "σας ΆΣ"}},
      {{"query", "STRASSE"}},
      {{"query", "straße i̇stanbul"}},
      {{"query", "äcme"}},
      {{"query", "3-0"}},
      {{"query", "corp"}},
      {{"query", "étÉ \"quoted\""}},
      {{"query", "nowhere acme"}},
      {{"query", "twin"}},
      {{"query", "  "}},
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(arguments.dump());
    const auto fast = written(call_tool(folder_, {{"name", "search_meetings"}, {"arguments", arguments}}));
    EXPECT_EQ(fast.dump(), search_by_records(folder_, arguments).dump());
  }
  const nlohmann::json listings[] = {nlohmann::json::object(), {{"limit", 2}}, {{"since", "1970-01-01"}, {"until", "1970-01-01"}}};
  for (const auto& arguments : listings) {
    SCOPED_TRACE(arguments.dump());
    const auto fast = written(call_tool(folder_, {{"name", "list_meetings"}, {"arguments", arguments}}));
    EXPECT_EQ(fast.dump(), list_by_records(folder_, arguments).dump());
  }
}

TEST_F(SearchFolder, FindsWhatTheOtherToolsSee) {
  const auto ids = [](const nlohmann::json& items) {
    std::vector<std::string> found;
    for (const auto& item : items) found.push_back(item["id"]);
    return found;
  };
  // Meeting 2 is absent here but present in the next list: its "ÄCME" becomes "äcme", which does
  // not contain "acme". Both files with id 5 are kept.
  EXPECT_EQ(ids(find_meetings(folder_, {{"acme"}, 50, {}}).summaries),
            (std::vector<std::string>{"18446744073709551615", "15", "13", "5", "5", "4", "3", "1"}));
  // Without words every served meeting matches, although the search tool itself refuses a query
  // that has none.
  EXPECT_EQ(ids(find_meetings(folder_, {{}, 50, {}}).summaries),
            (std::vector<std::string>{"18446744073709551615", "15", "13", "5", "5", "4", "3", "2", "1"}));
  EXPECT_EQ(find_meetings(folder_ / "missing", {{"acme"}, 50, {}}).summaries, nlohmann::json::array());
}

// Meetings whose words stand only after a long text: many words spend their passes in each, and
// the meetings' threads look for the rest with the automaton built by the first of them.
TEST(SearchManyWords, FindsTheMeetingsHoldingEveryWord) {
  runtime::VirtualClock clock{runtime::WallTime(std::chrono::days(1))};
  runtime::ScopedClock scoped{clock};
  testing::TempDir dir;
  const auto folder = dir.path() / "notes";
  std::filesystem::create_directories(folder);
  std::string query;
  // Each word is given in upper and lower case, so the 48 words of the query come down to 24.
  for (int word = 0; word < 24; ++word) query += fmt::format("K{:02} k{:02} ", word, word);
  for (int id = 1; id <= 48; ++id) {
    std::string notes(20'000, 'x');
    // Ids divisible by 3 get only 23 words, and starting at the id moves the gap around: id 3
    // writes k03 to k23, k00 and k01, and lacks k02.
    for (int word = 0; word < (id % 3 ? 24 : 23); ++word) notes += fmt::format(" k{:02}", (word + id) % 24);
    testing::write_file(folder / fmt::format("{}.json", id),
                        nlohmann::json{{"id", id}, {"kind", "meeting"}, {"title", "m"}, {"notes", notes}}.dump());
  }
  const nlohmann::json arguments = {{"query", query}, {"limit", 50}};
  const auto found = written(call_tool(folder, {{"name", "search_meetings"}, {"arguments", arguments}}));
  // Of the 48 meetings, 16 have an id divisible by 3 and lack a word, which leaves 32. The limit
  // of 50 is needed because the default would stop at 10.
  EXPECT_EQ(found["structuredContent"]["meetings"].size(), 32u);
  EXPECT_EQ(found.dump(), search_by_records(folder, arguments).dump());
}

TEST(QueryWords, EachWordOnceInTheOrderOfItsFirstAppearance) {
  // The no-break space separates words as the tab does. Repeats are found after mapping to lower
  // case, so "ÄCME" repeats "äcme", but "acme" remains a different word.
  EXPECT_EQ(query_words("Acme budget ACME\tbudget\u00a0äcme ÄCME acme"),
            (std::vector<std::string>{"acme", "budget", "äcme"}));
  EXPECT_EQ(query_words("  "), std::vector<std::string>{});
  EXPECT_EQ(query_words(5), std::vector<std::string>{});
  std::string many;
  std::vector<std::string> expected;
  for (int i = 0; i < 1'000; ++i) {
    expected.push_back("w" + std::to_string(i));
    // Each round adds one new word and repeats an earlier one or itself: round 3 appends "W3 w1 ".
    // The 2,000 words must come down to w0 to w999 in order.
    many += "W" + std::to_string(i) + " w" + std::to_string(i / 2) + " ";
  }
  EXPECT_EQ(query_words(many), expected);
}

}  // namespace
}  // namespace tirnel::mcp
