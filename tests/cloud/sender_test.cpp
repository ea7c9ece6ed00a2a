#include "cloud/sender.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "cloud/api_address.h"
#include "cloud/device_id.h"
#include "cloud/sentences.h"
#include "cloud_fixture.h"
#include "support/process_log.h"
#include "support/run_task.h"

namespace tirnel::cloud {
namespace {

using namespace std::chrono_literals;
using peers::ServiceAnswer;
using testing::run_task;

class Sender : public CloudTest {
 protected:
  runtime::Result<CloudAnswer, runtime::Error> send(const std::string& method, const std::string& path,
                                                    std::optional<json::Value> body = std::nullopt) {
    return run_task(send_request(client, method, path, std::move(body)));
  }
};

TEST_F(Sender, AddsTheContextHeadersByPathAndWorkspace) {
  struct Case {
    const char* path;
    std::uint64_t workspace;
    bool workspace_header;
    bool device_header;
  };
  const Case cases[] = {
      {"/me", 42, true, true},          {"/me", 0, false, true},
      {"/me/stats", 42, false, false},  {"/v1/local", 42, true, false},
      {"/v1/local", 0, false, false},   {"/v1", 42, false, false},
      {"/auth/start", 42, false, false}, {"/workspaces/7/state", 42, false, false},
  };
  sign_in("tok-1");
  for (const Case& c : cases) {
    selected_workspace().store(c.workspace);
    ASSERT_TRUE(send("POST", c.path)) << c.path;
    const peers::CloudRequest seen = peer.requests().back();
    EXPECT_EQ(seen.target, c.path);
    EXPECT_EQ(seen.header("Authorization"), "Bearer tok-1") << c.path;
    EXPECT_EQ(seen.header("X-Workspace-Id"), c.workspace_header ? std::optional<std::string>("42") : std::nullopt)
        << c.path << " " << c.workspace;
    EXPECT_EQ(seen.header("X-Device-Id").has_value(), c.device_header) << c.path;
    EXPECT_EQ(seen.header("X-Time-Zone"), "Europe/Berlin") << c.path;
  }
  EXPECT_EQ(peer.requests()[0].header("X-Device-Id"), device_id());
}

TEST_F(Sender, SignedOutRequestsGoWithoutAuthorization) {
  ASSERT_TRUE(send("GET", "/me"));
  EXPECT_EQ(peer.requests().at(0).header("Authorization"), std::nullopt);
}

TEST_F(Sender, SendsABodyAsJsonAndNoneWithoutOne) {
  ASSERT_TRUE(send("POST", "/v1/local", json::Value{{"b", 1}, {"a", "x"}}));
  ASSERT_TRUE(send("DELETE", "/workspaces/3"));
  const auto requests = peer.requests();
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, R"({"a":"x","b":1})");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[1].method, "DELETE");
  EXPECT_EQ(requests[1].body, "");
  EXPECT_EQ(requests[1].header("Content-Type"), std::nullopt);
}

TEST_F(Sender, TurnsStatusesIntoValuesOrSentences) {
  struct Case {
    unsigned status;
    const char* body;
    const char* content_type;
    std::optional<std::string> value;  // the JSON text of a success
    std::optional<std::string> sentence;
  };
  const Case cases[] = {
      {200, "", "application/json", "null", std::nullopt},
      {200, R"({"ok":true})", "application/json", R"({"ok":true})", std::nullopt},
      {200, "<html>hi</html>", "text/html", "null", std::nullopt},
      {204, "", "", "null", std::nullopt},
      {304, "", "", "null", std::nullopt},
      {401, R"({"error":"Token expired"})", "application/json", std::nullopt, std::string(kSignInAgain)},
      {403, R"({"error":"Not in this workspace","code":7})", "application/json", std::nullopt,
       "Not in this workspace"},
      {500, "<html>Internal error</html>", "text/html", std::nullopt, std::string(kSomethingWentWrong)},
      {500, R"({"error":5})", "application/json", std::nullopt, std::string(kSomethingWentWrong)},
      {404, "", "", std::nullopt, std::string(kSomethingWentWrong)},
  };
  for (const Case& c : cases) {
    peer.answer("/v1/x", ServiceAnswer{c.status, c.body, c.content_type});
    auto sent = send("GET", "/v1/x");
    if (c.value) {
      ASSERT_TRUE(sent) << c.status << " " << sent.error().message();
      EXPECT_EQ(sent->status, c.status);
      EXPECT_EQ(sent->value.dump(), *c.value) << c.status;
    } else {
      ASSERT_FALSE(sent) << c.status;
      EXPECT_EQ(sent.error().message(), *c.sentence) << c.status;
    }
  }
}

TEST_F(Sender, NoAnswerIsTheUnreachableSentenceWithTheTransportErrorBehind) {
  call_timeouts().request = 200ms;
  peer.answer("/v1/silent", ServiceAnswer{.way = ServiceAnswer::Way::silent});
  peer.answer("/v1/dropped", ServiceAnswer{.way = ServiceAnswer::Way::drop});
  for (const char* path : {"/v1/silent", "/v1/dropped"}) {
    auto sent = send("GET", path);
    ASSERT_FALSE(sent) << path;
    EXPECT_EQ(sent.error().message(), kUnreachable) << path;
    ASSERT_NE(sent.error().cause(), nullptr) << path;
  }
  auto silent = send("GET", "/v1/silent");
  EXPECT_THAT(silent.error().chain(), ::testing::HasSubstr("Timeout was reached"));
}

// An answer that outgrows the limit is cut there, however long the call may still take.
TEST_F(Sender, AnAnswerBeyondTheLimitIsUnreachable) {
  const std::string at_limit = "\"" + std::string(kAnswerLimit - 2, 'a') + "\"";
  peer.answer("/v1/at-limit", ServiceAnswer{.body = at_limit});
  peer.answer("/v1/over-limit", ServiceAnswer{.body = at_limit + " "});
  peer.answer("/v1/endless", ServiceAnswer{.chunks = {std::string(64 * 1024, ' ')}, .endless = true});
  auto kept = send("GET", "/v1/at-limit");
  ASSERT_TRUE(kept) << kept.error().chain();
  EXPECT_EQ(kept->value.get_ref<const std::string&>().size(), kAnswerLimit - 2);
  for (const char* path : {"/v1/over-limit", "/v1/endless"}) {
    auto sent = send("GET", path);
    ASSERT_FALSE(sent) << path;
    EXPECT_EQ(sent.error().message(), kUnreachable) << path;
    EXPECT_THAT(sent.error().chain(), ::testing::HasSubstr("larger than 4194304 bytes")) << path;
  }
}

TEST_F(Sender, CredentialsGoOnlyOverHttpsOrToThisPc) {
  EXPECT_TRUE(carries_credentials_safely("https://api.example.com"));
  EXPECT_TRUE(carries_credentials_safely("http://127.0.0.1:8080"));
  EXPECT_TRUE(carries_credentials_safely("http://127.8.0.1"));
  EXPECT_TRUE(carries_credentials_safely("http://localhost:99"));
  EXPECT_TRUE(carries_credentials_safely("http://[::1]:99"));
  EXPECT_FALSE(carries_credentials_safely("http://api.example.com"));
  EXPECT_FALSE(carries_credentials_safely("http://127.0.0.1.example.com"));
  EXPECT_FALSE(carries_credentials_safely("http://10.0.0.1"));
  EXPECT_FALSE(carries_credentials_safely("ftp://127.0.0.1"));
  // Spellings the streaming socket cannot take are refused for every call alike.
  EXPECT_FALSE(carries_credentials_safely("HTTP://127.0.0.1"));
  EXPECT_FALSE(carries_credentials_safely("Https://api.example.com"));
  EXPECT_FALSE(carries_credentials_safely("http://user:pw@127.0.0.1"));
  EXPECT_FALSE(carries_credentials_safely("http://:pw@127.0.0.1"));
  EXPECT_FALSE(carries_credentials_safely("https://user@api.example.com"));

  sign_in();
  ScopedEnv remote("TIRNEL_API_BASE", "http://api.example.com");
  auto sent = send("GET", "/me");
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().message(), kInsecureApiBase);
}

// A build without the service's address: the call says so, here and in the log, and does
// not blame the network.
TEST_F(Sender, WithoutAServiceAddressEveryCallSaysSoAndSendsNothing) {
  sign_in();
  ScopedEnv none("TIRNEL_API_BASE", "");
  testing::LogWatch log;
  auto sent = send("GET", "/me");
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().message(), "This copy of Tirnel has no service address, so it can't sign in.");
  EXPECT_THAT(log.new_lines(),
              ::testing::HasSubstr("cloud: no service address: none was built in and TIRNEL_API_BASE is not set\n"));
  EXPECT_TRUE(peer.requests().empty());
}

TEST_F(Sender, RequestByMethodTakesOnlyTheFourMethodsInUpperCase) {
  for (const char* method : {"get", "PATCH", " GET", "GET ", "HEAD", ""}) {
    auto sent = run_task(request_by_method(client, method, "/v1/notes", std::nullopt));
    ASSERT_FALSE(sent) << method;
    EXPECT_EQ(sent.error(), kInvalidRequest) << method;
  }
  EXPECT_TRUE(peer.requests().empty());
  peer.answer("/v1/notes", ServiceAnswer{201, R"({"id":3})"});
  for (const char* method : {"GET", "POST", "PUT", "DELETE"}) {
    auto sent = run_task(request_by_method(client, method, "/v1/notes", std::nullopt));
    ASSERT_TRUE(sent) << method;
    EXPECT_EQ(*sent, json::Value({{"id", 3}}));
  }
  EXPECT_EQ(peer.requests().size(), 4u);
}

TEST_F(Sender, WorkspaceRequestsStayUnderTheWorkspaceInterface) {
  struct Case {
    std::string path;
    const char* method;
    std::string_view sentence;  // empty: sent
  };
  const Case cases[] = {
      {"/workspaces", "GET", ""},
      {"/workspaces/12/members?page=2&q=a.b", "POST", ""},
      {"/workspaces/12", "DELETE", ""},
      {"/workspaces/", "GET", kInvalidWorkspaceRequest},
      {"/workspacesx", "GET", kInvalidWorkspaceRequest},
      {"/me", "GET", kInvalidWorkspaceRequest},
      {"/v1/workspaces", "GET", kInvalidWorkspaceRequest},
      {"/workspaces/../me", "GET", kInvalidWorkspaceRequest},
      {"/workspaces/1#x", "GET", kInvalidWorkspaceRequest},
      {"/workspaces/1\\..", "GET", kInvalidWorkspaceRequest},
      {"/workspaces/1\\x", "GET", kInvalidWorkspaceRequest},
      {"/workspaces/%2e%2e/me", "GET", kInvalidWorkspaceRequest},
      {"/workspaces/.%2E/me", "GET", kInvalidWorkspaceRequest},
      {"/workspaces/%2e", "GET", kInvalidWorkspaceRequest},
      // Escapes the service could decode into a separator, a dot or a NUL, or decode twice.
      {"/workspaces/%2E%2e%2fme", "GET", kInvalidWorkspaceRequest},
      {"/workspaces/1%2Fmembers", "GET", kInvalidWorkspaceRequest},
      {"/workspaces/1%5cmembers", "GET", kInvalidWorkspaceRequest},
      {"/workspaces/%252e%252e/me", "GET", kInvalidWorkspaceRequest},
      {"/workspaces/1%00", "GET", kInvalidWorkspaceRequest},
      {"/workspaces/a%2eb", "GET", kInvalidWorkspaceRequest},
      {"/workspaces/Ann%20Lee?q=a%2Fb", "GET", ""},
      // A search typed with dots stays a search: only the path's segments are checked for "..".
      {"/workspaces/12/notes?q=v2..3&offset=0", "GET", ""},
      {"/workspaces/12/notes?q=..%2Fme&offset=0", "GET", ""},
      // A ".." of its own past the "?" is no search.
      {"/workspaces/1?/../../me", "GET", kInvalidWorkspaceRequest},
      {"/workspaces/12/notes?q=x&next=..", "GET", kInvalidWorkspaceRequest},
      {"/workspaces/12/notes?..", "GET", kInvalidWorkspaceRequest},
      {"/workspaces/1 2", "GET", kInvalidWorkspaceRequest},
      {"/workspaces/1\t", "GET", kInvalidWorkspaceRequest},
      {"/workspaces/1\r\nX-Evil: 1", "GET", kInvalidWorkspaceRequest},
      {std::string("/workspaces/1\0", 14), "GET", kInvalidWorkspaceRequest},
      {"/workspaces/1\x7f", "GET", kInvalidWorkspaceRequest},
      {"/workspaces/1\u00a0", "GET", kInvalidWorkspaceRequest},
      {"/workspaces/1\u0085", "GET", kInvalidWorkspaceRequest},
      {"/workspaces/1", "PUT", kInvalidWorkspaceAction},
      {"/workspaces/1", "get", kInvalidWorkspaceAction},
      {"/workspaces/1", "PATCH", kInvalidWorkspaceAction},
  };
  std::size_t sent_count = 0;
  for (const Case& c : cases) {
    auto sent = run_task(send_workspace_request(client, c.path, c.method, std::nullopt));
    if (c.sentence.empty()) {
      EXPECT_TRUE(sent) << c.path;
      ++sent_count;
      EXPECT_EQ(peer.requests().back().target, c.path);
    } else {
      ASSERT_FALSE(sent) << c.path;
      EXPECT_EQ(sent.error(), c.sentence) << c.path << " " << c.method;
    }
  }
  EXPECT_EQ(peer.requests().size(), sent_count);
}

TEST_F(Sender, TheDeviceIdIsMadeOnceAndKept) {
  EXPECT_FALSE(credential("device"));
  const std::string first = device_id();
  EXPECT_TRUE(std::regex_match(first, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
      << first;
  EXPECT_EQ(credential("device"), first);
  EXPECT_EQ(device_id(), first);
}

class SecureSender : public CloudTest {
 protected:
  SecureSender() : CloudTest(peers::CloudService::Transport::tls) {}
};

TEST_F(SecureSender, CallsOverHttpsShareOneConnection) {
  sign_in("tok-2");
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(run_task(send_request(client, "GET", "/me", std::nullopt)));
  EXPECT_EQ(peer.handshakes(), 1u);
  EXPECT_EQ(peer.requests().at(4).header("Authorization"), "Bearer tok-2");
}

TEST_F(SecureSender, AnUntrustedCertificateIsUnreachable) {
  auto system_roots = http::Client::create();
  ASSERT_TRUE(system_roots);
  auto sent = run_task(send_request(*system_roots, "GET", "/me", std::nullopt));
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().message(), kUnreachable);
  EXPECT_TRUE(peer.requests().empty());
}

}  // namespace
}  // namespace tirnel::cloud
