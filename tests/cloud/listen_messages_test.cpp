/*
 * Checks what the client needs to open a listening connection: the texts of the start and flush
 * messages, the target worked out from the API base, and the headers. No peer is started; the
 * tests compare the returned values and error sentences. The messages are compared as whole texts,
 * so a change in key order, or in how a missing format is written, fails here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cloud/listen_endpoint.h"
#include "cloud/listen_messages.h"

namespace tirnel::cloud {
namespace {

TEST(ListenMessages, StartAndFlushBytes) {
  // The same format goes into both messages. The keys come out in byte order, not in the order of
  // the arguments.
  const auto format = make_format_request({"casual", "Notes - web", {"sig", "addr"}, "de"}, {"Tirnel", "Ondra"});
  EXPECT_EQ(listen_start_text(make_listen_start(16000, "en", {"Tirnel", "Ondra"}, format)),
            R"({"format":{"actions":["calendar","act"],"app":"Notes - web","level":"casual",)"
            R"("snippetTriggers":["sig","addr"],"translateTo":"de","vocabulary":["Tirnel","Ondra"]},)"
            R"("keyterms":["Tirnel","Ondra"],"language":"en","sampleRate":16000,"type":"start"})");
  EXPECT_EQ(flush_message_text(format),
            R"({"format":{"actions":["calendar","act"],"app":"Notes - web","level":"casual",)"
            R"("snippetTriggers":["sig","addr"],"translateTo":"de","vocabulary":["Tirnel","Ondra"]},"type":"flush"})");

  // A missing format is written as null, and an empty list or language stays in the message: no
  // key is left out.
  EXPECT_EQ(listen_start_text(make_listen_start(8000, "", {}, std::nullopt)),
            R"({"format":null,"keyterms":[],"language":"","sampleRate":8000,"type":"start"})");
  EXPECT_EQ(flush_message_text(std::nullopt), R"({"format":null,"type":"flush"})");
}

TEST(ListenMessages, KeytermsAreTheFirstFiftyWords) {
  std::vector<std::string> vocabulary;
  for (int i = 0; i < 80; ++i) vocabulary.push_back("w" + std::to_string(i));
  // The limit of fifty applies to the key terms alone, w0 to w49; the format keeps the 80 words.
  const auto start = make_listen_start(16000, "en", vocabulary, make_format_request({}, vocabulary));
  ASSERT_EQ(start.keyterms.size(), 50u);
  EXPECT_EQ(start.keyterms.back(), "w49");
  EXPECT_EQ(start.format->vocabulary.size(), 80u);
}

TEST(ListenTarget, TargetFromTheApiBase) {
  struct Case {
    const char* base;
    bool secure;
    const char* host;
    const char* port;
    const char* authority;
    const char* target;
  };
  // Without a port the scheme decides, 443 or 80, and the authority stays without one. A path in
  // the base goes in front of /v1/listen. The brackets of an IPv6 address are dropped from the
  // host to connect to but kept in the authority, where they separate the address from the port.
  const Case cases[] = {
      {"https://api.tirnel.test", true, "api.tirnel.test", "443", "api.tirnel.test", "/v1/listen"},
      {"https://api.tirnel.test:8443/base", true, "api.tirnel.test", "8443", "api.tirnel.test:8443", "/base/v1/listen"},
      {"http://127.0.0.1:5000", false, "127.0.0.1", "5000", "127.0.0.1:5000", "/v1/listen"},
      {"http://localhost", false, "localhost", "80", "localhost", "/v1/listen"},
      {"http://[::1]:81", false, "::1", "81", "[::1]:81", "/v1/listen"},
  };
  for (const auto& c : cases) {
    auto target = listen_target(c.base);
    ASSERT_TRUE(target) << c.base << ": " << target.error();
    EXPECT_EQ(target->secure, c.secure) << c.base;
    EXPECT_EQ(target->host, c.host) << c.base;
    EXPECT_EQ(target->port, c.port) << c.base;
    EXPECT_EQ(target->authority, c.authority) << c.base;
    EXPECT_EQ(target->target, c.target) << c.base;
  }
}

TEST(ListenTarget, UnusableBases) {
  const std::pair<const char*, const char*> cases[] = {
      // The token would travel in the clear to another computer.
      {"http://api.tirnel.test", "Tirnel's cloud address must begin with https:// (plain http only to this PC)."},
      {"http://10.0.0.2:80", "Tirnel's cloud address must begin with https:// (plain http only to this PC)."},
      {"", "The API base  is not a web address"},
      {"ftp://host", "The API base ftp://host is not a web address"},
      {"https://", "The API base https:// has no valid host"},
      {"https://host:port", "The API base https://host:port has no valid port"},
      {"https://[::1", "The API base https://[::1 has no valid host"},
  };
  for (const auto& [base, message] : cases) {
    auto target = listen_target(base);
    // "built" equals none of the sentences, so a base that is wrongly accepted fails the
    // comparison without asking a good result for its error.
    EXPECT_EQ(target ? "built" : target.error(), message) << base;
  }
}

TEST(ListenTarget, Headers) {
  // Workspace 0 stands for none selected and adds no header.
  auto personal = listen_headers("tok", 0);
  ASSERT_TRUE(personal);
  EXPECT_EQ(*personal, (std::vector<Header>{{"Authorization", "Bearer tok"}}));
  auto team = listen_headers("tok", 42);
  ASSERT_TRUE(team);
  EXPECT_EQ(*team, (std::vector<Header>{{"Authorization", "Bearer tok"}, {"X-Workspace-Id", "42"}}));
  // The line break in the token would start a header of its own, so the token is refused as a
  // whole, not shortened.
  auto broken = listen_headers("tok\r\nX-Evil: 1", 0);
  EXPECT_EQ(broken ? "built" : broken.error(), "The stored session is not a valid header value");
}

}  // namespace
}  // namespace tirnel::cloud
