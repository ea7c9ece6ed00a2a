#pragma once
// The messages the cloud service sends on the streaming dictation socket: one JSON object
// per text message, its "type" naming the kind.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "json/record.h"
#include "runtime/error.h"

namespace tirnel::cloud {

struct ServerMsg {
  // Recognised words: final pieces are settled, interim ones are replaced by later messages.
  struct Transcript {
    std::string text;
    bool final = false;
    bool flushed = false;  // sent with every transcript; read but not used
  };
  // The end of the turn.
  struct Summary {
    double cost = 0.0;  // as the service counts it
    std::string turn;
    std::optional<std::string> text;
    std::optional<std::string> formatted;
    std::optional<std::string> instruction;
    std::optional<json::Value> action;  // a voice action object, passed on as it came
  };
  // The service gives up.
  struct Error {
    std::string message;
  };

  std::variant<Transcript, Summary, Error> value;
};

const json::Record<ServerMsg::Transcript>& json_record(const ServerMsg::Transcript*);
const json::Record<ServerMsg::Summary>& json_record(const ServerMsg::Summary*);
const json::Record<ServerMsg::Error>& json_record(const ServerMsg::Error*);

// One text message as a ServerMsg. Strict: exactly one object with only white space after
// it, one "type" naming a known kind, every listed key at most once, each required key
// present and of its JSON type. The failure text says why, for tests; the session drops it.
runtime::Result<ServerMsg> deserialize_server_msg(std::string_view text);

}  // namespace tirnel::cloud
