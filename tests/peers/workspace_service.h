#pragma once
// The company-workspace side of the local cloud peer: one workspace, its members, shared
// notes, entries and invitations, served under "/workspaces" to the member a test signs in
// as. The service checks the roles itself (owner, admin, member), so a request the page
// should not offer is refused here with a 403 and a sentence, as the real service would.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "peers/cloud_service.h"

namespace tirnel::peers {

class WorkspaceService {
 public:
  struct Member {
    std::uint64_t id = 0;
    std::string email;
    std::string role;  // "owner", "admin" or "member"
  };
  struct SharedNote {
    std::string id;
    std::string title;
    std::string body;
    std::string transcript;
    std::uint64_t author_id = 0;
    std::string audience = "workspace";
    std::vector<std::uint64_t> readers;
    std::vector<std::uint64_t> links;
    std::uint64_t version = 1;
    std::string created_at = "2026-10-01T10:00:00Z";
  };
  struct Resource {
    std::uint64_t id = 0;
    std::string kind;  // "account", "contact", "word" or "template"
    std::string name;
    std::string detail;
    std::optional<std::uint64_t> account_id;
    std::uint64_t version = 1;
  };

  // Serves the workspace `id` named `name` on `cloud` as seen by the member `user`, from now
  // on and until this object goes; `cloud` outlives it.
  WorkspaceService(CloudService& cloud, std::uint64_t id, std::string name, std::vector<Member> members,
                   std::uint64_t user);
  ~WorkspaceService();
  WorkspaceService(const WorkspaceService&) = delete;
  WorkspaceService& operator=(const WorkspaceService&) = delete;

  void add_note(SharedNote note);
  void add_resource(Resource resource);
  std::vector<SharedNote> notes() const;
  std::vector<Member> members() const;
  std::vector<Resource> resources() const;

 private:
  ServiceAnswer serve(const CloudRequest& request);
  ServiceAnswer serve_workspace(const std::string& method, const std::vector<std::string>& path,
                                const std::map<std::string, std::string>& query, const nlohmann::json& body);
  nlohmann::json state_json() const;
  const Member* member(std::uint64_t id) const;
  bool manages() const;

  CloudService& cloud_;
  const std::uint64_t id_;
  const std::string name_;
  const std::uint64_t user_;
  mutable std::mutex mutex_;
  std::vector<Member> members_;
  std::vector<SharedNote> notes_;
  std::vector<Resource> resources_;
  std::vector<std::string> invites_;
  std::uint64_t next_resource_ = 100;
};

}  // namespace tirnel::peers
