#pragma once
// The one way the notes writer and the questions reach the service: a JSON POST with the
// stored session (the empty token when none is stored, which the service refuses itself).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "http/client.h"
#include "json/node.h"
#include "runtime/clock.h"

namespace tirnel::notes {

struct NotesAnswer {
  long status = 0;
  json::Value value;  // null for a body that is not JSON
};

// None when no answer came (no connection, the time limit, no usable service address).
boost::asio::awaitable<std::optional<NotesAnswer>> post_notes_json(std::shared_ptr<const http::Client> client,
                                                                   std::string path, json::Value body,
                                                                   std::uint64_t workspace, runtime::Duration limit);

}  // namespace tirnel::notes
