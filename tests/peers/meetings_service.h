#pragma once
// The cloud service's meetings and shares, kept in memory behind a CloudService: the list of
// meetings (GET /v1/meetings), one meeting (GET /v1/meetings/{id}), its upload (PUT) and
// deletion (DELETE), and shares made (POST /v1/shares) and deleted (DELETE /v1/shares/{id}).
// A test puts meetings in place, adds odd list elements, and reads what the program sent;
// a failure of one call is scripted on the CloudService, whose scripted answers come first.
// A call without a session is refused with 401; the DELETE of a meeting it never had, with 404.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "peers/cloud_service.h"

namespace tirnel::peers {

class MeetingsService {
 public:
  // Installs the routes on `cloud`; they keep the records alive for as long as it serves.
  explicit MeetingsService(CloudService& cloud);
  MeetingsService(const MeetingsService&) = delete;
  MeetingsService& operator=(const MeetingsService&) = delete;

  struct Meeting {
    std::uint64_t updated_at = 0;
    bool deleted = false;
    nlohmann::json meeting;  // what GET of the item answers under `meeting`
  };

  // Listed in the order the ids sort.
  void put(std::uint64_t id, Meeting meeting);
  // Listed after the meetings, as written: elements the program has to skip.
  void add_list_element(nlohmann::json element);
  // Runs `hold` on the peer's thread with the id of each PUT before it is taken: a test holds
  // uploads back with it, as a slow service would.
  void hold_uploads(std::function<void(std::uint64_t id)> hold);

  std::map<std::uint64_t, Meeting> meetings() const;
  // The bodies of every PUT /v1/meetings/{id}, in the order they came, with the path's id.
  std::vector<std::pair<std::string, nlohmann::json>> uploads() const;
  // The path segments of DELETE /v1/meetings/{...} and of DELETE /v1/shares/{...}, as sent.
  std::vector<std::string> meeting_deletions() const;
  std::vector<std::string> share_deletions() const;
  // The blob of each share made, by the id it was given ("share-1", "share-2", ...).
  std::map<std::string, std::string> shares() const;
  // How many GETs of the list and of single meetings came.
  std::size_t list_requests() const;
  std::size_t item_requests() const;

 private:
  struct Records;
  std::shared_ptr<Records> records_;
};

}  // namespace tirnel::peers
