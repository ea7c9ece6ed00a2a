#pragma once
// Bringing the notes folder and the cloud copy into line: each meeting is compared by id and
// `updated`, and the newer side wins; a cloud deletion wins over a local copy that is not
// newer than it.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "http/client.h"
#include "json/node.h"
#include "runtime/error.h"

namespace tirnel::notes {

struct ListedMeeting {
  std::uint64_t id = 0;
  std::uint64_t updated_at = 0;
  bool deleted = false;
};

// The elements of the cloud's list that count: `id` and `updatedAt` written as non-negative
// integers; `deleted` only when it is true.
std::vector<ListedMeeting> listed_meetings(const json::Value& answer);

// One sync; gives how many local notes it saved or deleted. Uploads go to the installed
// cloud side and are not waited for; a local note goes up only when it is newer than the
// cloud's listing, or when the cloud lacks it. A meeting deleted on this PC is neither downloaded
// nor uploaded, before or after its cloud deletion is confirmed, and one whose deletion waits
// has it sent again. A cloud copy that the retention of `notes_days` would
// remove is not brought to a PC that has none (nothing is left out without `notes_days`), and
// is not downloaded again while the listing gives it the same `updatedAt`. A copy older than
// its listing keeps its own time (see StaleCopies).
boost::asio::awaitable<runtime::Result<std::uint32_t>> sync_notes(std::shared_ptr<const http::Client> client,
                                                                  std::filesystem::path data_folder,
                                                                  std::optional<std::uint32_t> notes_days);

}  // namespace tirnel::notes
