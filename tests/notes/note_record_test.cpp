#include "notes/note_record.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json/reader.h"
#include "json/writer.h"
#include "notes/note_files.h"
#include "support/temp_dir.h"

namespace tirnel::notes {
namespace {

using json::Value;

std::string text_outcome(std::string_view text) {
  auto read = deserialize_note(text);
  return read ? "read" : read.error();
}

std::string value_outcome(const char* text) {
  auto read = note_from_value(Value::parse(text));
  return read ? "read" : read.error();
}

void expect_all_default(const Note& note) {
  EXPECT_EQ(note.id, 0u);
  EXPECT_EQ(note.kind, "");
  EXPECT_EQ(note.title, "");
  EXPECT_TRUE(note.template_.is_null());
  EXPECT_EQ(note.seconds, 0u);
  EXPECT_TRUE(note.lines.empty());
  EXPECT_EQ(note.notes, "");
  EXPECT_FALSE(note.permit);
  EXPECT_EQ(note.cost, 0.0);
  EXPECT_TRUE(note.context.is_null());
  EXPECT_FALSE(note.keep);
  EXPECT_TRUE(note.asks.empty());
  EXPECT_EQ(note.updated, 0u);
  EXPECT_TRUE(note.share.is_null());
  EXPECT_TRUE(note.followups.is_null());
}

TEST(NoteReading, EmptyFormsAndUnknownMembersGiveTheDefaultNote) {
  for (const char* text : {"{}", "[]", " \t\r\n{}\n", "[]\n\n",
                           R"({"x":[1,{"y":null}],"z":null,"w":{"a":[]},"Title":"T"})"}) {
    auto note = deserialize_note(text);
    ASSERT_TRUE(note) << text << ": " << note.error();
    expect_all_default(*note);
  }
  auto from_value = note_from_value(Value::object());
  ASSERT_TRUE(from_value);
  expect_all_default(*from_value);
}

TEST(NoteReading, ObjectFormReadsEveryKey) {
  auto note = deserialize_note(R"({
    "id": 1700000000000, "kind": "meeting", "title": "Standup",
    "template": {"name": "Default", "id": "t1"}, "seconds": 61,
    "lines": [{"who": "me", "text": "hi", "at": 0}, ["them", "hello", 1500, 2], {"who": "them", "text": "x", "at": 9, "speaker": null, "extra": [1]}, ["me", "y", 10]],
    "notes": "# Notes", "permit": "p-1", "cost": 3, "context": [1, "two"], "keep": true,
    "asks": [{"q": "who?", "a": "me", "at": 5, "cost": 0.25}, ["q2"]], "updated": 18446744073709551615,
    "share": {"link": "https://x"}, "followups": [{"text": "a", "done": false}]
  })");
  ASSERT_TRUE(note) << note.error();
  EXPECT_EQ(note->id, 1700000000000u);
  EXPECT_EQ(note->kind, "meeting");
  EXPECT_EQ(note->title, "Standup");
  EXPECT_EQ(note->template_, Value::parse(R"({"id":"t1","name":"Default"})"));
  EXPECT_EQ(note->seconds, 61u);
  ASSERT_EQ(note->lines.size(), 4u);
  EXPECT_EQ(note->lines[0].who, "me");
  EXPECT_FALSE(note->lines[0].speaker);
  EXPECT_EQ(note->lines[1].text, "hello");
  EXPECT_EQ(note->lines[1].at, 1500u);
  EXPECT_EQ(note->lines[1].speaker, 2u);
  EXPECT_FALSE(note->lines[2].speaker);
  EXPECT_EQ(note->lines[3].at, 10u);
  EXPECT_FALSE(note->lines[3].speaker);
  EXPECT_EQ(note->notes, "# Notes");
  EXPECT_EQ(note->permit, "p-1");
  EXPECT_EQ(note->cost, 3.0);
  EXPECT_EQ(note->context, Value::parse(R"([1,"two"])"));
  EXPECT_TRUE(note->keep);
  ASSERT_EQ(note->asks.size(), 2u);
  EXPECT_EQ(note->asks[0].cost, 0.25);
  EXPECT_EQ(note->asks[1].q, "q2");
  EXPECT_EQ(note->asks[1].a, "");
  EXPECT_EQ(note->asks[1].at, 0u);
  EXPECT_EQ(note->asks[1].cost, 0.0);
  EXPECT_EQ(note->updated, 18446744073709551615u);
  EXPECT_EQ(note->followups, Value::parse(R"([{"done":false,"text":"a"}])"));
}

TEST(NoteReading, ArrayFormTakesValuesInKeyOrder) {
  auto note = deserialize_note(R"([7, "thinking", "Idea"])");
  ASSERT_TRUE(note) << note.error();
  EXPECT_EQ(note->id, 7u);
  EXPECT_EQ(note->kind, "thinking");
  EXPECT_EQ(note->title, "Idea");
  EXPECT_TRUE(note->template_.is_null());
  EXPECT_TRUE(note->lines.empty());
}

TEST(NoteReading, FreeFormValuesAreHeldUnchanged) {
  auto note = deserialize_note(R"({"template":5,"context":null,"share":"s","followups":{"b":[{}],"a":1.5}})");
  ASSERT_TRUE(note) << note.error();
  EXPECT_EQ(note->template_, Value(5));
  EXPECT_TRUE(note->context.is_null());
  EXPECT_EQ(note->share, Value("s"));
  EXPECT_EQ(note->followups, Value::parse(R"({"a":1.5,"b":[{}]})"));
}

struct Failure {
  const char* input;
  const char* from_text;
  const char* from_value;
};

TEST(NoteReading, FailuresFromTextAndFromValue) {
  const Failure cases[] = {
      {"5", "invalid type: integer `5`, expected struct Note at line 1 column 1",
       "invalid type: integer `5`, expected struct Note"},
      {"null", "invalid type: null, expected struct Note at line 1 column 4", "invalid type: null, expected struct Note"},
      {R"([{}])", "invalid type: map, expected u64 at line 1 column 2", "invalid type: map, expected u64"},
      {R"(["meeting"])", R"(invalid type: string "meeting", expected u64 at line 1 column 11)",
       R"(invalid type: string "meeting", expected u64)"},
      {R"([0,"","",null,0,[],"",null,0,null,false,[],0,null,null,null,null,null,null,1])",
       "trailing characters at line 1 column 76",
       "invalid length 20, expected fewer elements in array"},
      {R"({"title":null})", "invalid type: null, expected a string at line 1 column 14",
       "invalid type: null, expected a string"},
      {R"({"kind":5})", "invalid type: integer `5`, expected a string at line 1 column 10",
       "invalid type: integer `5`, expected a string"},
      {R"({"id":5.0})", "invalid type: floating point `5.0`, expected u64 at line 1 column 10",
       "invalid type: floating point `5.0`, expected u64"},
      {R"({"id":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 9",
       "invalid value: integer `-1`, expected u64"},
      {R"({"id":1e3})", "invalid type: floating point `1000.0`, expected u64 at line 1 column 10",
       "invalid type: floating point `1000.0`, expected u64"},
      {R"({"seconds":"5"})", R"(invalid type: string "5", expected u64 at line 1 column 15)",
       R"(invalid type: string "5", expected u64)"},
      {R"({"cost":null})", "invalid type: null, expected f64 at line 1 column 13", "invalid type: null, expected f64"},
      {R"({"keep":0})", "invalid type: integer `0`, expected a boolean at line 1 column 10",
       "invalid type: integer `0`, expected a boolean"},
      {R"({"permit":7})", "invalid type: integer `7`, expected a string at line 1 column 12",
       "invalid type: integer `7`, expected a string"},
      {R"({"lines":null})", "invalid type: null, expected a sequence at line 1 column 14",
       "invalid type: null, expected a sequence"},
      {R"({"asks":{}})", "invalid type: map, expected a sequence at line 1 column 9",
       "invalid type: map, expected a sequence"},
      {R"({"lines":[{"who":"me","text":"hi"}]})", "missing field `at` at line 1 column 35", "missing field `at`"},
      {R"({"lines":[{"text":"hi"}]})", "missing field `who` at line 1 column 24", "missing field `who`"},
      {R"({"lines":[["me","hi"]]})", "invalid length 2, expected struct Line with 4 elements at line 1 column 22",
       "invalid length 2, expected struct Line with 4 elements"},
      {R"({"lines":[["me","hi",1,2,3]]})", "trailing characters at line 1 column 26",
       "invalid length 5, expected fewer elements in array"},
      {R"({"lines":[5]})", "invalid type: integer `5`, expected struct Line at line 1 column 12",
       "invalid type: integer `5`, expected struct Line"},
      {R"({"lines":[{"who":"me","text":"hi","at":2.5}]})",
       "invalid type: floating point `2.5`, expected u64 at line 1 column 43",
       "invalid type: floating point `2.5`, expected u64"},
      {R"({"lines":[{"who":"me","text":"hi","at":1,"speaker":-1}]})",
       "invalid value: integer `-1`, expected u32 at line 1 column 54", "invalid value: integer `-1`, expected u32"},
      {R"({"lines":[{"who":"me","text":"hi","at":1,"speaker":4294967296}]})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 62",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"asks":[{"cost":"free"}]})", R"(invalid type: string "free", expected f64 at line 1 column 24)",
       R"(invalid type: string "free", expected f64)"},
      {R"({"asks":[{"q":"a","q":"b"}]})", "duplicate field `q` at line 1 column 22", "read"},
      {R"({"asks":[1,2,3,4,5]})", "invalid type: integer `1`, expected struct Ask at line 1 column 11",
       "invalid type: integer `1`, expected struct Ask"},
      {R"({"asks":[["q","a",0,0,"x"]]})", "trailing characters at line 1 column 23",
       "invalid length 5, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_outcome(c.input), c.from_text) << c.input;
    EXPECT_EQ(value_outcome(c.input), c.from_value) << c.input;
  }
}

TEST(NoteReading, TextOnlyFailures) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {R"({"title":"a","title":"b"})", "duplicate field `title` at line 1 column 21"},
      {"{}\n\n x", "trailing characters at line 3 column 2"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {R"({"title":"a")", "EOF while parsing an object at line 1 column 12"},
      {R"({"template":{"a":1,}})", "trailing comma at line 1 column 20"},
      {std::string(10'000, '['), "recursion limit exceeded at line 1 column 128"},
      {R"({"template":)" + std::string(10'000, '{'), "key must be a string at line 1 column 14"},
  };
  for (const auto& [input, message] : cases) EXPECT_EQ(text_outcome(input), message) << input.substr(0, 40);
}

TEST(NoteReading, ValuesInsideFreeFormKeysNeverFail) {
  const std::string nested = std::string(100, '[') + std::string(100, ']');
  auto note = deserialize_note(R"({"template":)" + nested + R"(,"share":{"x":null,"x":1}})");
  ASSERT_TRUE(note) << note.error();
  EXPECT_EQ(note->share, Value::parse(R"({"x":1})"));
}

Note sample_note() {
  Note note;
  note.id = 1;
  note.kind = "meeting";
  note.cost = 3;
  note.lines = {{"me", "hi", 0, std::nullopt}, {"them", "yo", 1500, 2}};
  note.asks = {{"q", "a", 9, 0.5}};
  note.followups = Value::parse(R"([{"text":"call","done":false,"added":true}])");
  return note;
}

TEST(NoteWriting, PrettyFormHasEveryKeyInOrder) {
  EXPECT_EQ(json::to_text(sample_note(), json::Layout::Pretty),
            R"({
  "id": 1,
  "kind": "meeting",
  "title": "",
  "template": null,
  "seconds": 0,
  "lines": [
    {
      "who": "me",
      "text": "hi",
      "at": 0
    },
    {
      "who": "them",
      "text": "yo",
      "at": 1500,
      "speaker": 2
    }
  ],
  "notes": "",
  "permit": null,
  "cost": 3.0,
  "context": null,
  "keep": false,
  "asks": [
    {
      "q": "q",
      "a": "a",
      "at": 9,
      "cost": 0.5
    }
  ],
  "updated": 0,
  "share": null,
  "followups": [
    {
      "added": true,
      "done": false,
      "text": "call"
    }
  ]
})");
}

TEST(NoteWriting, WrittenNoteReadsBackTheSame) {
  const Note note = sample_note();
  const std::string compact = json::to_text(note);
  auto back = deserialize_note(compact);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(json::to_text(*back), compact);
  auto from_value = note_from_value(json::to_value(note));
  ASSERT_TRUE(from_value) << from_value.error();
  EXPECT_EQ(json::to_text(*from_value), compact);
}

struct ReadingCase {
  std::string text;
  bool fast;  // whether the fast reader takes it
};

// Notes at the edges of what the readers take.
std::vector<ReadingCase> reading_cases() {
  const std::string full =
      R"({"id":1700000000000,"kind":"meeting","title":"T","template":{"id":"general","n":[1,-2,0.5,null]},)"
      R"("seconds":60,"lines":[{"who":"me","text":"h\u00e9llo","at":0,"speaker":2},{"who":"them","text":"","at":5}],)"
      R"("notes":"n","permit":"p","cost":3,"context":[true],"keep":true,"asks":[{"q":"q","a":"a","at":9,"cost":0.25}],)"
      R"("updated":7,"share":null,"followups":{"x":"y"},"unknown":{"deep":[[[]]]},"unknown":1})";
  return {
      {full, true},
      {R"({"lines":[["me","hi",5],["them","yo",6,1]]})", true},
      {R"({"lines":[["me","hi",5,1,9]]})", false},
      {R"({"lines":[{"who":"me","text":"a"}]})", false},
      {R"({"lines":[{"who":"me","text":"a","at":1,"at":2}]})", false},
      {R"({"lines":[{"who":"me","text":"a","at":1,"speaker":null}]})", true},
      {R"({"lines":[{"who":"me","text":"a","at":1,"speaker":-1}]})", false},
      {R"({"lines":[{"who":"me","text":"a","at":1,"speaker":4294967296}]})", false},
      {R"({"title":"a","title":"b"})", false},
      {R"({"id":1.0})", false},
      {R"({"id":-1})", false},
      {R"({"id":-0})", false},
      {R"({"template":[-0]})", false},
      {R"({"cost":-0.0,"seconds":18446744073709551615})", true},
      {R"({"keep":"true"})", false},
      {R"({"asks":{}})", false},
      {R"([1,"k"])", true},
      {"\xEF\xBB\xBF{}", false},
      {"{} {}", false},
      {"{\"title\":\"\xff\"}", false},
  };
}

// The fast reader takes a note only when the strict one reads it the same; otherwise the
// strict one decides, with its own message.
TEST(NoteReading, FastAndStrictReadersAgree) {
  for (const auto& [text, fast] : reading_cases()) {
    SCOPED_TRACE(text);
    const auto outcome = [](const runtime::Result<Note>& read) {
      return read ? json::to_text(*read, json::Layout::Pretty) : "error: " + read.error();
    };
    const auto strict = json::detail::read_text_strict<Note>(text);
    const auto quick = json::detail::read_text_fast<Note>(text);
    EXPECT_EQ(quick.has_value(), fast);
    if (quick) {
      EXPECT_EQ(json::to_text(*quick, json::Layout::Pretty), outcome(strict));
    }
    EXPECT_EQ(outcome(deserialize_note(text)), outcome(strict));
  }
}

// One buffer serves file after file on a thread, so a short file after a long one must not
// see the long one's bytes, and a file the fast reader refuses still reads when it is sound.
TEST(NoteFiles, ReadingFileAfterFile) {
  testing::TempDir folder;
  const std::string long_note = R"({"title":")" + std::string(100000, 'x') + R"(","notes":"long"})";
  const std::pair<std::string, std::optional<std::string>> files[] = {
      {long_note, "long"},
      {R"({"notes":"short"})", "short"},
      {R"({"notes":"signed zero","id":-0})", "signed zero"},
      {R"({"notes":"cut")", std::nullopt},
      {"{\"notes\":\"\xc3\"}", std::nullopt},  // not UTF-8: cut, surrogate, overlong, past U+10FFFF
      {"{\"notes\":\"\xed\xa0\x80\"}", std::nullopt},
      {"{\"notes\":\"\xc0\xaf\"}", std::nullopt},
      {"{\"notes\":\"\xf4\x90\x80\x80\"}", std::nullopt},
      {"{\"notes\":\"\xef\xbf\xbf\xf4\x8f\xbf\xbf\"}", "\xef\xbf\xbf\xf4\x8f\xbf\xbf"},
      {"", std::nullopt},
      {R"({"notes":"again"} )", "again"},
  };
  for (std::size_t i = 0; i < std::size(files); ++i) {
    SCOPED_TRACE(i);
    const auto path = folder / (std::to_string(i) + ".json");
    testing::write_file(path, files[i].first);
    const auto note = read_note_file(path);
    ASSERT_EQ(note.has_value(), files[i].second.has_value());
    if (note) {
      EXPECT_EQ(note->notes, *files[i].second);
    }
  }
  EXPECT_FALSE(read_note_file(folder / "missing.json"));
}

// A view of a file takes exactly the files that reading its record takes, with the same
// texts: a search reads views and must see the same meetings as the other tools.
TEST(NoteFiles, ViewsTakeTheFilesRecordsTake) {
  testing::TempDir folder;
  auto texts = reading_cases();
  texts.push_back({R"({"notes":"a \"quoted\"\nline","lines":[{"who":"me","text":"3-0 \u00e9","at":1}]})", false});
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(texts[i].text);
    const auto path = folder / (std::to_string(i) + ".json");
    testing::write_file(path, texts[i].text);
    const auto note = read_note_file(path);
    std::optional<Note> seen;
    const bool viewed = view_note_file(path, [&](const NoteView& view) {
      Note copy;
      copy.id = view.id;
      copy.kind = view.kind;
      copy.title = view.title;
      copy.seconds = view.seconds;
      copy.notes = view.notes;
      copy.context = view.context;
      for (const auto& line : view.lines) copy.lines.push_back({std::string(line.who), std::string(line.text), line.at, line.speaker});
      seen = std::move(copy);
    });
    ASSERT_EQ(viewed, note.has_value());
    ASSERT_EQ(seen.has_value(), note.has_value());
    if (!note) continue;
    EXPECT_EQ(seen->id, note->id);
    EXPECT_EQ(seen->kind, note->kind);
    EXPECT_EQ(seen->title, note->title);
    EXPECT_EQ(seen->seconds, note->seconds);
    EXPECT_EQ(seen->notes, note->notes);
    EXPECT_EQ(seen->context, note->context);
    ASSERT_EQ(seen->lines.size(), note->lines.size());
    for (std::size_t l = 0; l < note->lines.size(); ++l) {
      EXPECT_EQ(seen->lines[l].who, note->lines[l].who);
      EXPECT_EQ(seen->lines[l].text, note->lines[l].text);
      EXPECT_EQ(seen->lines[l].at, note->lines[l].at);
      EXPECT_EQ(seen->lines[l].speaker, note->lines[l].speaker);
    }
  }
  EXPECT_FALSE(view_note_file(folder / "missing.json", [](const NoteView&) { ADD_FAILURE(); }));
}

}  // namespace
}  // namespace tirnel::notes
