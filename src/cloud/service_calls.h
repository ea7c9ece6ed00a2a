#pragma once
// The language work of dictation, Command Mode and screen tasks on the cloud service:
// formatting text recognised on the PC, turning an instruction into an action or a text,
// and asking for the next step of a screen task. One request each, never retried. A failure's
// message is the sentence for the user; a transport failure keeps libcurl's description as
// its cause, for the log.

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "cloud/format_request.h"
#include "http/client.h"
#include "json/node.h"
#include "runtime/error.h"
#include "settings/new_event.h"

namespace tirnel::cloud {

struct LocalTurn {
  std::string id;
  double cost = 0.0;  // the service's millionths, as a fraction
};

struct LocalReply {
  std::optional<LocalTurn> turn;
  std::optional<json::Value> action;  // an object
  std::optional<std::string> formatted;
  std::optional<std::string> instruction;
};

// Formats and routes text recognised on the PC ("/v1/local"); `format` is sent as null when
// no formatting is wanted.
boost::asio::awaitable<runtime::Result<LocalReply, runtime::Error>> post_local(
    std::shared_ptr<const http::Client> client, std::string text, double seconds, std::optional<FormatRequest> format,
    bool command);

struct ActionReply {
  json::Value action;  // an object
  std::optional<settings::NewEvent> event;
  std::optional<std::string> error;
};
struct TextReply {
  std::string text;
};
using CommandReply = std::variant<ActionReply, TextReply>;

struct CommandRequest {
  std::string turn;
  std::string instruction;
  std::optional<std::string> selection;
  std::string app;
  std::vector<std::string> vocabulary;
  std::vector<std::string> snippet_triggers;
};

// Turns a spoken instruction into an action or a rewritten text ("/v1/command"); fails with
// "unexpected response" when the answer holds neither.
boost::asio::awaitable<runtime::Result<CommandReply, runtime::Error>> post_command(
    std::shared_ptr<const http::Client> client, CommandRequest request);

// The next step of a screen task ("/v1/task/step"): the answer's `step`, null when missing.
boost::asio::awaitable<runtime::Result<json::Value, runtime::Error>> post_task_step(
    std::shared_ptr<const http::Client> client, std::string task, std::string goal, json::Value screen,
    std::vector<json::Value> history);

}  // namespace tirnel::cloud
