#include "cloud/service_calls.h"

#include "cloud/answer_members.h"
#include "cloud/sender.h"
#include "cloud/sentences.h"
#include "json/writer.h"
#include "runtime/clock.h"
#include "runtime/local_time.h"

namespace tirnel::cloud {
namespace {

using runtime::Error;
using runtime::Result;

boost::asio::awaitable<Result<json::Value, Error>> post(std::shared_ptr<const http::Client> client, std::string path,
                                                        json::Value body) {
  auto sent = co_await send_request(std::move(client), "POST", std::move(path), std::move(body));
  if (!sent) co_return runtime::fail(sent.take_error());
  co_return std::move(sent->value);
}

std::string now_text(const char* pattern) { return runtime::format_local_minute(runtime::clock().wall_now(), pattern); }

std::optional<json::Value> object_member(const json::Value& answer, std::string_view key) {
  const json::Value* value = member(answer, key);
  if (value == nullptr || !value->is_object()) return std::nullopt;
  return *value;
}

}  // namespace

boost::asio::awaitable<Result<LocalReply, Error>> post_local(std::shared_ptr<const http::Client> client,
                                                             std::string text, double seconds,
                                                             std::optional<FormatRequest> format, bool command) {
  json::Value body{{"text", std::move(text)},
                   {"seconds", seconds},
                   {"format", format ? json::to_value(*format) : json::Value(nullptr)},
                   {"command", command}};
  auto answer = co_await post(std::move(client), "/v1/local", std::move(body));
  if (!answer) co_return runtime::fail(answer.take_error());
  LocalReply reply;
  if (auto turn = string_member(*answer, "turn")) {
    reply.turn = LocalTurn{std::move(*turn), number_member(*answer, "cost").value_or(0.0) / 1'000'000.0};
  }
  reply.action = object_member(*answer, "action");
  reply.formatted = string_member(*answer, "formatted");
  reply.instruction = string_member(*answer, "instruction");
  co_return reply;
}

boost::asio::awaitable<Result<CommandReply, Error>> post_command(std::shared_ptr<const http::Client> client,
                                                                 CommandRequest request) {
  json::Value body{{"turn", std::move(request.turn)},
                   {"instruction", std::move(request.instruction)},
                   {"selection", request.selection ? json::Value(*request.selection) : json::Value(nullptr)},
                   {"app", std::move(request.app)},
                   {"vocabulary", std::move(request.vocabulary)},
                   {"snippetTriggers", std::move(request.snippet_triggers)},
                   {"act", true},
                   {"now", now_text("%Y-%m-%dT%H:%M")}};
  auto answer = co_await post(std::move(client), "/v1/command", std::move(body));
  if (!answer) co_return runtime::fail(answer.take_error());
  if (auto action = object_member(*answer, "action")) {
    ActionReply reply{std::move(*action), std::nullopt, string_member(*answer, "error")};
    if (const json::Value* event = member(*answer, "event")) {
      if (auto read = settings::deserialize_new_event(*event)) reply.event = std::move(read).value();
    }
    co_return CommandReply(std::move(reply));
  }
  if (auto text = string_member(*answer, "text")) co_return CommandReply(TextReply{std::move(*text)});
  co_return runtime::fail(Error(std::string(kUnexpectedResponse)));
}

boost::asio::awaitable<Result<json::Value, Error>> post_task_step(std::shared_ptr<const http::Client> client,
                                                                  std::string task, std::string goal,
                                                                  json::Value screen,
                                                                  std::vector<json::Value> history) {
  json::Value body{{"task", std::move(task)},
                   {"goal", std::move(goal)},
                   {"screen", std::move(screen)},
                   {"history", std::move(history)},
                   {"now", now_text("%Y-%m-%dT%H:%M (%A)")}};
  auto answer = co_await post(std::move(client), "/v1/task/step", std::move(body));
  if (!answer) co_return runtime::fail(answer.take_error());
  const json::Value* step = member(*answer, "step");
  co_return step != nullptr ? *step : json::Value(nullptr);
}

}  // namespace tirnel::cloud
