/*
 * Runs the account commands of the cloud client by name against a local peer that plays the
 * service. The tests set the peer's answer, call a command and compare what the caller gets with
 * what the peer received and what the credential store holds afterwards. Signing in goes from a
 * login id to a polled token, which becomes the stored session; logging out removes it again. The
 * account's answer also sets the capture switch, which the whole process shares.
 */
#include <gtest/gtest.h>

#include "capture/capture_switch.h"
#include "cloud/sentences.h"
#include "cloud_fixture.h"
#include "support/command_app.h"
#include "support/process_log.h"

namespace tirnel::cloud {
namespace {

using peers::ServiceAnswer;

class Account : public CloudTest {
 protected:
  Account() : app(false) {
    app.register_state(false, client);
    // Put off before and after each test, since a switch left on would carry over into the next
    // one.
    capture::log_capture_state(false);
  }
  ~Account() override { capture::log_capture_state(false); }

  // The answer's value when resolved, else the error sentence prefixed with "error: ".
  nlohmann::json call(const std::string& command, nlohmann::json args = nlohmann::json::object()) {
    auto answer = app.call(command, std::move(args));
    EXPECT_TRUE(answer) << command;
    // Null is also what some commands resolve to, so the check above has to record the failure
    // first.
    if (!answer) return nullptr;
    return answer->resolved ? nlohmann::json(answer->value) : nlohmann::json("error: " + answer->value.get<std::string>());
  }
  // Needs at least one request, and one with a JSON body: the logout request, whose body is empty,
  // would make parse throw.
  nlohmann::json last_body() { return nlohmann::json::parse(peer.requests().back().body); }

  testing::CommandApp app;
};

TEST_F(Account, StartLoginSendsTheTrimmedAddressAndTheDeviceAndReturnsTheLoginId) {
  peer.answer("/auth/start", ServiceAnswer{200, R"({"loginId":"L-1"})"});
  // A no-break space stands between the plain space and the address, so trimming ASCII blanks
  // alone would not be enough.
  EXPECT_EQ(call("cloud_start_login", {{"email", " \u00a0ada@example.com\n"}}), "L-1");
  EXPECT_EQ(last_body(), nlohmann::json({{"email", "ada@example.com"}, {"deviceId", *credential("device")}}));

  // A login id must be a string. A number gives the general sentence, while an error that the
  // service words itself reaches the caller as written.
  peer.answer("/auth/start", ServiceAnswer{200, R"({"loginId":7})"});
  EXPECT_EQ(call("cloud_start_login", {{"email", "ada@example.com"}}), "error: unexpected response");
  peer.answer("/auth/start", ServiceAnswer{429, R"({"error":"Too many tries. Wait a minute."})"});
  EXPECT_EQ(call("cloud_start_login", {{"email", "ada@example.com"}}), "error: Too many tries. Wait a minute.");
}

TEST_F(Account, SignInWithoutAServiceAddressSaysSoRatherThanBlameTheConnection) {
  // Replaces the fixture's address until the end of this test. The client exists already, so the
  // command has to look the address up when it runs.
  ScopedEnv none("TIRNEL_API_BASE", "");
  EXPECT_EQ(call("cloud_start_login", {{"email", "ada@example.com"}}),
            "error: This copy of Tirnel has no service address, so it can't sign in.");
  EXPECT_TRUE(peer.requests().empty());
}

TEST_F(Account, SubmitCodeSendsTheCodeAsTypedAndIgnoresTheAnswer) {
  peer.answer("/auth/code", ServiceAnswer{200, R"({"whatever":1})"});
  // Unlike the email address, the code keeps its blanks.
  EXPECT_EQ(call("cloud_submit_code", {{"loginId", "L-1"}, {"code", " 12 34 "}}), nullptr);
  EXPECT_EQ(last_body(), nlohmann::json({{"loginId", "L-1"}, {"code", " 12 34 "}}));
  peer.answer("/auth/code", ServiceAnswer{400, R"({"error":"That code is not right."})"});
  EXPECT_EQ(call("cloud_submit_code", {{"loginId", "L-1"}, {"code", "1"}}), "error: That code is not right.");
}

TEST_F(Account, PollLoginWaitsOnPendingAndStoresTheToken) {
  struct Case {
    unsigned status;
    const char* body;
    nlohmann::json result;
  };
  // The status decides before the body does: 202 means keep waiting, so the token in that answer
  // is neither returned nor stored. With 200 the token must be a string. On 401 the client's own
  // sentence takes the place of the service's "expired".
  const Case cases[] = {
      {202, R"({"token":"not yet"})", nullptr},
      {200, R"({})", "error: unexpected response"},
      {200, R"({"token":12})", "error: unexpected response"},
      {401, R"({"error":"expired"})", "error: " + std::string(kSignInAgain)},
  };
  for (const Case& c : cases) {
    peer.answer("/auth/poll", ServiceAnswer{c.status, c.body});
    EXPECT_EQ(call("cloud_poll_login", {{"loginId", "L-1"}}), c.result) << c.status << c.body;
    EXPECT_FALSE(credential("session")) << c.body;
  }
  EXPECT_EQ(last_body(), nlohmann::json({{"loginId", "L-1"}}));

  peer.answer("/auth/poll", ServiceAnswer{200, R"({"token":"tok-9"})"});
  // An empty object means signed in, null means still waiting; the caller tells them apart by
  // this.
  EXPECT_EQ(call("cloud_poll_login", {{"loginId", "L-1"}}), nlohmann::json::object());
  EXPECT_EQ(credential("session"), "tok-9");
}

TEST_F(Account, PollLoginFailsWithTheStoresSentenceWhenTheTokenCannotBeKept) {
  store.set_available(false);
  peer.answer("/auth/poll", ServiceAnswer{200, R"({"token":"tok-9"})"});
  nlohmann::json answer = call("cloud_poll_login", {{"loginId", "L-1"}});
  ASSERT_TRUE(answer.is_string());
  EXPECT_EQ(answer.get<std::string>().rfind("error: ", 0), 0u);
  EXPECT_NE(answer, "error: unexpected response");
  // Switched on again first, as a store that can't be read would not show whether the token had
  // been kept.
  store.set_available(true);
  EXPECT_FALSE(credential("session"));
}

TEST_F(Account, TheAccountIsReturnedUnchangedAndOnlyATrueOwnerTurnsCaptureOn) {
  sign_in();
  testing::LogWatch log;
  struct Case {
    const char* body;
    bool capture;
  };
  // The order matters: the first case turns capture on, so the second has to turn it off. Only the
  // JSON value true counts, not the text "true" or the number 1.
  const Case cases[] = {
      {R"({"email":"a@b.c","owner":true,"plan":{"n":1}})", true},
      {R"({"owner":"true"})", false},
      {R"({"owner":1})", false},
      {R"({"owner":null})", false},
      {R"({})", false},
  };
  for (const Case& c : cases) {
    peer.answer("/me", ServiceAnswer{200, c.body});
    EXPECT_EQ(call("cloud_account"), nlohmann::json::parse(c.body));
    EXPECT_EQ(capture::capture_enabled(), c.capture) << c.body;
  }
  const std::string lines = log.new_lines();
  EXPECT_NE(lines.find("training capture on (owner account)\n"), std::string::npos);
  EXPECT_NE(lines.find("training capture off\n"), std::string::npos);
}

TEST_F(Account, OfflineTheAccountFailsAndTheStatisticsWaitForTheNextReport) {
  sign_in();
  peer.answer("/me", ServiceAnswer{.way = ServiceAnswer::Way::drop});
  peer.answer("/me/stats", ServiceAnswer{.way = ServiceAnswer::Way::drop});
  EXPECT_EQ(call("cloud_account"), "error: " + std::string(kUnreachable));
  const auto requests = peer.requests();
  // The statistics go out before the account is asked for, and their failure does not stop the
  // second request. They stay marked as not reported.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/me/stats");
  EXPECT_FALSE(app.state().usage.copy().reported);
}

TEST_F(Account, LogoutForgetsTheSessionAndWorkspaceEvenOffline) {
  sign_in();
  ASSERT_TRUE(settings::store_credential("workspace", "42"));
  selected_workspace().store(42);
  capture::log_capture_state(true);
  peer.answer("/auth/logout", ServiceAnswer{.way = ServiceAnswer::Way::drop});
  EXPECT_EQ(call("cloud_logout"), nullptr);
  // The request still carries the token, so the session is read before it is forgotten.
  EXPECT_EQ(peer.requests().at(0).header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(peer.requests().at(0).body, "");
  EXPECT_FALSE(credential("session"));
  EXPECT_FALSE(credential("workspace"));
  EXPECT_EQ(selected_workspace().load(), 0u);
  EXPECT_FALSE(capture::capture_enabled());
}

}  // namespace
}  // namespace tirnel::cloud
