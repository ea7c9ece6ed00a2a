/*
 * Drives the workspace_select and workspace_request commands through a CommandApp against the
 * local cloud peer. A switch is judged by the command's answer, the requests the peer recorded,
 * and the selection, which is held twice: as the stored "workspace" credential and in
 * selected_workspace(). The peer's requests add up over a test, so each count covers everything
 * sent since its start.
 */
#include "cloud/workspaces.h"

#include <gtest/gtest.h>

#include "cloud_fixture.h"
#include "state/meeting_activity.h"
#include "support/command_app.h"

namespace tirnel::cloud {
namespace {

using peers::ServiceAnswer;

class Workspaces : public CloudTest {
 protected:
  Workspaces() : app(false) {
    app.register_state(false, client);
    sign_in();
  }
  // The meeting check is installed through a free function, not on the fixture, so it is taken out
  // here even when an ASSERT ends a test early.
  ~Workspaces() override { state::install_meeting_activity(nullptr); }

  // A refused command still counts as an answer, with resolved false. Only a missing answer fails
  // here, and the default one returned then lets the test go on.
  testing::CommandAnswer call(const std::string& command, nlohmann::json args) {
    auto answer = app.call(command, std::move(args));
    EXPECT_TRUE(answer) << command;
    return answer.value_or(testing::CommandAnswer{});
  }

  testing::CommandApp app;
};

TEST_F(Workspaces, SelectingTheWorkspaceAsksTheServiceFirstAndThenKeepsIt) {
  auto selected = call("workspace_select", {{"id", 42}});
  ASSERT_TRUE(selected.resolved) << selected.value;
  EXPECT_EQ(selected.value, nullptr);
  ASSERT_EQ(peer.requests().size(), 1u);
  EXPECT_EQ(peer.requests()[0].method, "GET");
  EXPECT_EQ(peer.requests()[0].target, "/workspaces/42/state");
  // The id being confirmed travels in the path alone.
  EXPECT_EQ(peer.requests()[0].header("X-Workspace-Id"), std::nullopt);
  EXPECT_EQ(credential("workspace"), "42");
  EXPECT_EQ(selected_workspace().load(), 42u);

  auto personal = call("workspace_select", {{"id", 0}});
  ASSERT_TRUE(personal.resolved) << personal.value;
  EXPECT_EQ(peer.requests().size(), 1u) << "the personal account needs no confirmation";
  EXPECT_EQ(credential("workspace"), "0");
  EXPECT_EQ(selected_workspace().load(), 0u);
  EXPECT_FALSE(app.state().busy.load());
}

TEST_F(Workspaces, ARefusedOrUnstorableSwitchKeepsThePreviousWorkspace) {
  ASSERT_TRUE(call("workspace_select", {{"id", 7}}).resolved);
  peer.answer("/workspaces/9/state", ServiceAnswer{403, R"({"error":"You are not a member of this workspace."})"});
  auto refused = call("workspace_select", {{"id", 9}});
  EXPECT_FALSE(refused.resolved);
  EXPECT_EQ(refused.value, "You are not a member of this workspace.");

  // The store goes away only after 7 was kept, and comes back before the credential is read below.
  store.set_available(false);
  auto unstored = call("workspace_select", {{"id", 8}});
  EXPECT_FALSE(unstored.resolved);
  store.set_available(true);

  // Both copies must still say 7: neither the refused 9 nor the unstored 8 may remain in one of
  // them.
  EXPECT_EQ(credential("workspace"), "7");
  EXPECT_EQ(selected_workspace().load(), 7u);
  EXPECT_FALSE(app.state().busy.load());
}

TEST_F(Workspaces, NoSwitchDuringARecordingOrAMeeting) {
  app.state().busy.store(true);
  auto recording = call("workspace_select", {{"id", 5}});
  EXPECT_FALSE(recording.resolved);
  EXPECT_EQ(recording.value, kFinishRecordingFirst);
  EXPECT_TRUE(app.state().busy.load()) << "the flag stays with the dictation";
  app.state().busy.store(false);

  state::install_meeting_activity([] { return true; });
  auto meeting = call("workspace_select", {{"id", 5}});
  EXPECT_FALSE(meeting.resolved);
  EXPECT_EQ(meeting.value, kStopMeetingFirst);
  EXPECT_FALSE(app.state().busy.load());

  // Both refusals come before the service is asked.
  EXPECT_TRUE(peer.requests().empty());
  EXPECT_EQ(selected_workspace().load(), 0u);
}

TEST_F(Workspaces, TheWorkspaceViewReachesOnlyTheWorkspaceInterface) {
  peer.answer("/workspaces", ServiceAnswer{200, R"([{"id":7,"name":"Acme"}])"});
  auto listed = call("workspace_request", {{"path", "/workspaces"}, {"method", "GET"}, {"body", nullptr}});
  ASSERT_TRUE(listed.resolved) << listed.value;
  EXPECT_EQ(listed.value, nlohmann::json::parse(R"([{"id":7,"name":"Acme"}])"));
  // A null body is sent as an empty one, not as the text "null".
  EXPECT_EQ(peer.requests().back().body, "");

  auto posted = call("workspace_request", {{"path", "/workspaces/7/invites"}, {"method", "POST"},
                                           {"body", {{"email", "b@c.d"}}}});
  ASSERT_TRUE(posted.resolved) << posted.value;
  EXPECT_EQ(peer.requests().back().body, R"({"email":"b@c.d"})");

  auto outside = call("workspace_request", {{"path", "/me"}, {"method", "GET"}});
  EXPECT_FALSE(outside.resolved);
  EXPECT_EQ(outside.value, "Invalid workspace request");
  // Still the GET and the POST: the refused path never reached the peer.
  EXPECT_EQ(peer.requests().size(), 2u);
}

}  // namespace
}  // namespace tirnel::cloud
