#include <gtest/gtest.h>

#include <string>

#include "cloud/server_msg.h"

namespace tirnel::cloud {
namespace {

using Transcript = ServerMsg::Transcript;
using Summary = ServerMsg::Summary;

TEST(ServerMsgReading, Transcripts) {
  auto interim = deserialize_server_msg(R"({"type":"transcript","text":"","final":false,"flushed":false})");
  ASSERT_TRUE(interim) << interim.error();
  const auto& piece = std::get<Transcript>(interim->value);
  EXPECT_EQ(piece.text, "");
  EXPECT_FALSE(piece.final);

  // "type" may stand anywhere; unknown keys of any value are ignored; a line feed may follow.
  auto final = deserialize_server_msg(
      "{\"final\":true,\"flushed\":true,\"text\":\"hello there\",\"extra\":{\"a\":[1]},\"type\":\"transcript\"}\r\n");
  ASSERT_TRUE(final) << final.error();
  EXPECT_EQ(std::get<Transcript>(final->value).text, "hello there");
  EXPECT_TRUE(std::get<Transcript>(final->value).final);
}

TEST(ServerMsgReading, Summaries) {
  auto bare = deserialize_server_msg(R"({"type":"summary","cost":1500,"turn":"t1"})");
  ASSERT_TRUE(bare) << bare.error();
  const auto& minimal = std::get<Summary>(bare->value);
  EXPECT_EQ(minimal.cost, 1500.0);
  EXPECT_EQ(minimal.turn, "t1");
  EXPECT_FALSE(minimal.text || minimal.formatted || minimal.instruction || minimal.action);

  auto full = deserialize_server_msg(
      R"({"type":"summary","cost":-2.5e1,"turn":"t2","text":"hi","formatted":null,"instruction":"act","action":{},"new":5})");
  ASSERT_TRUE(full) << full.error();
  const auto& summary = std::get<Summary>(full->value);
  EXPECT_EQ(summary.cost, -25.0);
  EXPECT_EQ(summary.text, "hi");
  EXPECT_FALSE(summary.formatted);
  EXPECT_EQ(summary.instruction, "act");
  ASSERT_TRUE(summary.action);
  EXPECT_EQ(*summary.action, json::Value::object());

  auto null_action = deserialize_server_msg(R"({"type":"summary","cost":0.5,"turn":"t","action":null})");
  ASSERT_TRUE(null_action) << null_action.error();
  EXPECT_FALSE(std::get<Summary>(null_action->value).action);
}

TEST(ServerMsgReading, Errors) {
  auto error = deserialize_server_msg(R"({"message":"Quota reached","type":"error"})");
  ASSERT_TRUE(error) << error.error();
  EXPECT_EQ(std::get<ServerMsg::Error>(error->value).message, "Quota reached");
}

TEST(ServerMsgReading, UnreadableMessages) {
  const char* cases[] = {
      R"({"type":"transcript","text":"","final":false})",                            // no "flushed"
      R"({"type":"transcript","text":null,"final":true,"flushed":true})",            // null for a required string
      R"({"type":"transcript","text":"a","final":1,"flushed":true})",                // a number for a boolean
      R"({"type":"transcript","text":"a","text":"b","final":true,"flushed":true})",  // a listed key twice
      R"({"type":"summary","cost":"1500","turn":"t"})",                              // cost as a string
      R"({"type":"summary","turn":"t"})",                                            // no cost
      R"({"type":"summary","cost":1,"turn":5})",
      R"({"type":"summary","cost":1,"turn":"t","text":3})",
      R"({"type":"Transcript","text":"a","final":true,"flushed":true})",  // names are case-sensitive
      R"({"type":"hello"})",
      R"({"type":5,"message":"m"})",
      R"({"message":"no type"})",
      R"({"type":"error"})",                                              // no message
      R"({"type":"error","message":"a","type":"error"})",                 // a second "type"
      R"({"type":"error","message":"a"}{"type":"error","message":"b"})",  // a second object
      R"({"type":"error","message":"a"} x)",
      R"(["error","a"])",
      R"("error")",
      "null",
      "not json",
      "",
  };
  for (const char* text : cases) EXPECT_FALSE(deserialize_server_msg(text)) << text;
}

}  // namespace
}  // namespace tirnel::cloud
