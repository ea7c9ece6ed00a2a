// A recording recognised on the PC: when the transcript goes to the service for formatting,
// what is sent in dictation and in Command Mode, and that a failed formatting call never
// loses the words.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "dictation_fixture.h"
#include "pipeline/recognize_on_device.h"
#include "support/process_log.h"
#include "support/run_task.h"

namespace tirnel::pipeline {
namespace {

using ::testing::HasSubstr;

class RecognizeOnDevice : public DictationTest {
 protected:
  runtime::Result<cloud::ListenResult, runtime::Error> recognize(const std::string& heard, bool command = false) {
    speech.text = heard;
    OnDeviceRecording recording{std::vector<std::int16_t>(24000, 0), 16000, {app.data(), "base", "en"}, command,
                                "notes.exe", state().settings.copy()};
    return testing::run_task(recognize_on_device(state().http, std::move(recording)));
  }
  std::vector<nlohmann::json> local_calls() {
    std::vector<nlohmann::json> bodies;
    for (const auto& request : peer.requests()) {
      if (request.path() == "/v1/local") bodies.push_back(nlohmann::json::parse(request.body));
    }
    return bodies;
  }
};

TEST_F(RecognizeOnDevice, WhichTranscriptsAreSentForFormatting) {
  const std::string twenty_words =
      "we will meet at the station at nine and then walk over to the office together before the team call";
  struct Case {
    std::string heard;
    const char* level;
    const char* translate_to;
    bool formatted;
  } cases[] = {
      {"hello there", "light", "", false},
      {"hello there", "light", "German", true},         // a translation is an instruction
      {twenty_words, "off", "", false},         // formatting off
      {twenty_words + " Tirnel", "off", "", true},  // names the assistant
      {twenty_words, "light", "", true},        // 16 words or more always call for it
      {"send the report today", "light", "", false},    // nothing to clean up
      {"send the report um today", "light", "", true},  // a filler
      // Four words with a filler, apart by white space beyond ASCII.
      {"send\u3000the\u3000report um", "light", "", true},
      {"send\u00a0the\u2003report\u0085um", "light", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.heard);
    change_settings([&](settings::Settings& s) {
      s.format_level = c.level;
      s.translate_to = c.translate_to;
    });
    const std::size_t before = local_calls().size();
    auto result = recognize(c.heard);
    ASSERT_TRUE(result) << result.error().chain();
    EXPECT_EQ(result->text, c.heard);
    EXPECT_EQ(local_calls().size() - before, c.formatted ? 1u : 0u);
  }
}

TEST_F(RecognizeOnDevice, ADictationIsSentWithItsFormatAndKeepsItsTranscript) {
  change_settings([](settings::Settings& s) {
    s.snippets = {{"sig", "Best, Ann"}, {"addr", "1 Main St"}};
    s.vocabulary = {"Ondra"};
  });
  peer.answer("/v1/local", {200, R"({"turn":"t-9","cost":2500,"formatted":"Send it, um, today. ","instruction":"x"})"});
  auto result = recognize("send it um today press enter");
  ASSERT_TRUE(result) << result.error().chain();
  EXPECT_EQ(result->text, "send it um today press enter");  // the ending is the turn's business
  EXPECT_EQ(result->formatted, "Send it, um, today. ");
  EXPECT_EQ(result->turn, "t-9");
  EXPECT_DOUBLE_EQ(result->cost, 0.0025);
  EXPECT_DOUBLE_EQ(result->seconds, 1.5);
  const auto body = local_calls().at(0);
  EXPECT_EQ(body["text"], "send it um today press enter");
  EXPECT_EQ(body["command"], false);
  EXPECT_EQ(body["format"]["app"], "notes.exe");
  EXPECT_EQ(body["format"]["snippetTriggers"], nlohmann::json({"sig", "addr"}));
  EXPECT_EQ(body["format"]["vocabulary"], nlohmann::json({"Ondra"}));
}

TEST_F(RecognizeOnDevice, CommandModeSendsNoFormatAndKeepsOnlyTheSummary) {
  peer.answer("/v1/local", {200, R"({"turn":"t-1","cost":10,"formatted":"Shorter.","instruction":"shorten"})"});
  auto result = recognize("make it shorter", true);
  ASSERT_TRUE(result) << result.error().chain();
  EXPECT_EQ(result->text, "make it shorter");
  EXPECT_EQ(result->turn, "t-1");
  EXPECT_FALSE(result->formatted);
  EXPECT_FALSE(result->instruction);
  const auto body = local_calls().at(0);
  EXPECT_EQ(body["command"], true);
  EXPECT_TRUE(body["format"].is_null());
}

TEST_F(RecognizeOnDevice, AFailedFormattingCallKeepsTheRawTranscript) {
  const testing::LogWatch log;
  peer.answer("/v1/local", {.way = peers::ServiceAnswer::Way::drop});
  auto result = recognize("send the report um today");
  ASSERT_TRUE(result) << result.error().chain();
  EXPECT_EQ(result->text, "send the report um today");
  EXPECT_FALSE(result->turn);
  EXPECT_FALSE(result->formatted);
  // The sentence, and behind it what the connection said.
  EXPECT_THAT(log.new_lines(), HasSubstr("private mode formatting skipped: Couldn't reach Tirnel. Check your connection.: "));
}

TEST_F(RecognizeOnDevice, FailuresThatEndTheRecognition) {
  peer.answer("/v1/local", {.way = peers::ServiceAnswer::Way::drop});
  auto command = recognize("make it shorter", true);
  ASSERT_FALSE(command);
  EXPECT_EQ(command.error().message(), "Couldn't reach Tirnel. Check your connection.");
  EXPECT_NE(command.error().cause(), nullptr) << "the transport's failure stays behind the sentence";

  speech.failure = "Download the on-device speech model in Settings first.";
  auto missing = recognize("anything");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), speech.failure);
}

TEST_F(RecognizeOnDevice, AnEmptyTranscriptIsNotSent) {
  change_settings([](settings::Settings& s) { s.translate_to = "German"; });
  auto result = recognize("");
  ASSERT_TRUE(result) << result.error().chain();
  EXPECT_EQ(result->text, "");
  EXPECT_TRUE(local_calls().empty());
}

}  // namespace
}  // namespace tirnel::pipeline
