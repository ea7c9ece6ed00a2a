// The local workspace service refuses what a role may not do, whatever the page offers: the
// requests go through the real workspace_request command, as the panel sends them.

#include <gtest/gtest.h>

#include "cloud_fixture.h"
#include "peers/workspace_service.h"
#include "support/command_app.h"

namespace tirnel::cloud {
namespace {

using peers::WorkspaceService;

// User ids, used as viewer, as target and as note author. The two "other" ids are there to be
// targets, so that an admin or member in the role table acts on someone else and not on
// themselves.
constexpr std::uint64_t owner = 1, admin = 2, member = 3, other_member = 4, other_admin = 6;

// A test calls as() to set up the service for one viewer and keeps the result while it calls
// send(), which carries the request through the app and its client.
class WorkspaceRoles : public CloudTest {
 protected:
  WorkspaceRoles() : app(false) {
    app.register_state(false, client);
    sign_in();
  }

  // The service as `user` sees it, with one note by the owner and one company.
  std::unique_ptr<WorkspaceService> as(std::uint64_t user) {
    // Each call builds the five members, the note and the company anew, so nothing an earlier
    // request changed carries over. The note id n1 and the company id 11 are the ones the request
    // paths and bodies below name.
    auto service = std::make_unique<WorkspaceService>(peer, 5, "Acme",
        std::vector<WorkspaceService::Member>{{owner, "olga@acme.test", "owner"}, {admin, "adam@acme.test", "admin"},
                                              {member, "mia@acme.test", "member"},
                                              {other_member, "max@acme.test", "member"},
                                              {other_admin, "ada@acme.test", "admin"}},
        user);
    service->add_note({.id = "n1", .title = "Kickoff", .body = "Plan", .author_id = owner});
    service->add_resource({.id = 11, .kind = "account", .name = "Initech"});
    return service;
  }

  // Whether the request went through; the sentence when it was refused.
  std::pair<bool, std::string> send(const std::string& method, const std::string& path, nlohmann::json body = nullptr) {
    // Two levels of outcome: an empty answer means the command itself gave none and fails the
    // test, while resolved tells whether the request was granted. A granted value comes back as
    // JSON text, a refused one must be a JSON string, or get throws.
    auto answer = app.call("workspace_request", {{"path", path}, {"method", method}, {"body", body}});
    EXPECT_TRUE(answer);
    if (!answer) return {false, ""};
    return {answer->resolved, answer->resolved ? answer->value.dump() : answer->value.get<std::string>()};
  }

  // As a member of the derived class, app is built after CloudTest and destroyed before it.
  testing::CommandApp app;
};

struct Ask {
  const char* what;
  const char* method;
  const char* path;
  nlohmann::json body;
  // Who may: owner, admin, member.
  bool allowed[3];
};

TEST_F(WorkspaceRoles, EachRoleMayDoOnlyItsShare) {
  const Ask asks[] = {
      {"make a member an admin", "POST", "/workspaces/5/members", {{"action", "role"}, {"userId", other_member}, {"role", "admin"}},
       {true, false, false}},
      {"transfer ownership", "POST", "/workspaces/5/members", {{"action", "transfer"}, {"userId", other_member}},
       {true, false, false}},
      {"remove a plain member", "POST", "/workspaces/5/members", {{"action", "remove"}, {"userId", other_member}},
       {true, true, false}},
      {"remove an admin", "POST", "/workspaces/5/members", {{"action", "remove"}, {"userId", other_admin}},
       {true, false, false}},
      {"remove the owner", "POST", "/workspaces/5/members", {{"action", "remove"}, {"userId", owner}}, {false, false, false}},
      {"invite", "POST", "/workspaces/5/invites", {{"email", "kim@acme.test"}}, {true, true, false}},
      {"add a word", "POST", "/workspaces/5/resources", {{"kind", "word"}, {"name", "Kubernetes"}, {"detail", ""}},
       {true, true, false}},
      {"add a company", "POST", "/workspaces/5/resources", {{"kind", "account"}, {"name", "Globex"}, {"detail", ""}},
       {true, true, true}},
      {"edit a company", "POST", "/workspaces/5/resources",
       {{"kind", "account"}, {"name", "Initech Inc"}, {"detail", ""}, {"id", 11}, {"version", 1}}, {true, true, false}},
      {"remove an entry", "DELETE", "/workspaces/5/resources/11", nullptr, {true, true, false}},
      {"withdraw the owner's note", "DELETE", "/workspaces/5/notes/n1", nullptr, {true, false, false}},
  };
  // Same order as the columns of Ask::allowed, since one index reads both.
  const std::uint64_t viewers[] = {owner, admin, member};
  for (int role = 0; role < 3; ++role) {
    for (const Ask& ask : asks) {
      // A fresh service for each ask keeps the rows independent. With a shared one, the owner's
      // granted transfer would hand the workspace to other_member, and the later owner rows would
      // be refused.
      auto service = as(viewers[role]);
      const auto [done, said] = send(ask.method, ask.path, ask.body);
      EXPECT_EQ(done, ask.allowed[role]) << ask.what << " by role " << role << ": " << said;
      // Nobody may remove the owner, not even the owner, so that row checks only the refusal and
      // leaves its sentence open.
      if (!ask.allowed[role] && std::string(ask.what) != "remove the owner") {
        EXPECT_EQ(said, "Your role in this workspace doesn't allow that.") << ask.what;
      }
    }
  }
}

TEST_F(WorkspaceRoles, EveryoneButTheOwnerMayLeave) {
  for (const std::uint64_t user : {admin, member}) {
    auto service = as(user);
    // Leaving is a remove aimed at oneself, so a plain member may do it although the role may
    // remove nobody else.
    EXPECT_TRUE(send("POST", "/workspaces/5/members", {{"action", "remove"}, {"userId", user}}).first) << user;
    EXPECT_EQ(send("GET", "/workspaces").second, R"({"workspaces":[]})");
  }
  auto service = as(owner);
  EXPECT_FALSE(send("POST", "/workspaces/5/members", {{"action", "remove"}, {"userId", owner}}).first);
}

TEST_F(WorkspaceRoles, SharedNotesAreFoundByTextPagedBy50AndEditedOnlyByTheirAuthorAtTheirVersion) {
  auto service = as(member);
  for (int i = 0; i < 60; ++i) service->add_note({.id = "m" + std::to_string(i), .title = "Weekly " + std::to_string(i), .author_id = member});
  // A refused request returns a plain sentence, which doesn't parse as JSON, so parse throws and
  // the test fails rather than counting 0.
  const auto count = [&](const std::string& path) {
    return nlohmann::json::parse(send("GET", path).second)["notes"].size();
  };
  // The 60 weekly notes match and Kickoff doesn't: the first page holds 50, the one from offset 50
  // the remaining 10.
  EXPECT_EQ(count("/workspaces/5/notes?q=weekly&offset=0"), 50u);
  EXPECT_EQ(count("/workspaces/5/notes?q=weekly&offset=50"), 10u);
  // The query with a space doesn't find "Kickoff", while "KICK" does, so case is ignored but
  // spacing counts.
  EXPECT_EQ(count("/workspaces/5/notes?q=kick%20off&offset=0"), 0u);
  EXPECT_EQ(count("/workspaces/5/notes?q=KICK&offset=0"), 1u);

  // The note belongs to the owner and the viewer is a member, so the refusal is about authorship.
  const nlohmann::json edit = {{"id", "n1"}, {"title", "Mine now"}, {"body", "x"}, {"version", 1}};
  EXPECT_EQ(send("POST", "/workspaces/5/notes", edit).second, "Your role in this workspace doesn't allow that.");
  nlohmann::json own = {{"id", "m0"}, {"title", "Weekly 0"}, {"body", "edited"}, {"version", 1}};
  // The first save moves m0 past version 1, so sending the same body again no longer matches the
  // stored version.
  EXPECT_TRUE(send("POST", "/workspaces/5/notes", own).first);
  EXPECT_FALSE(send("POST", "/workspaces/5/notes", own).first) << "a stale version is refused";
}

// An id with a "/" is one segment: it never reaches another path of the service.
TEST_F(WorkspaceRoles, AnEncodedSlashStaysInsideItsSegment) {
  auto service = as(owner);
  // The note exists and the viewer is both its author and the owner, so neither failure below
  // comes from a missing note or a lacking role.
  service->add_note({.id = "a/b", .title = "Slashed", .author_id = owner});
  EXPECT_FALSE(send("GET", "/workspaces/5/notes/a%2Fb").first) << "the client refuses encoded separators";
  EXPECT_EQ(send("GET", "/workspaces/5/notes/a/b").second, "That isn't in this workspace.");
}

}  // namespace
}  // namespace tirnel::cloud
