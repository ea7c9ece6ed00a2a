// "add to calendar": the service reads an event out of the transcript, which the pill offers.

#include <fmt/format.h>

#include "calendar/event_offer.h"
#include "cloud/sender.h"
#include "cloud/sentences.h"
#include "pipeline/pill_update.h"
#include "pipeline/turn/no_event_error.h"
#include "pipeline/turn/routes.h"
#include "runtime/local_time.h"
#include "settings/new_event.h"

namespace tirnel::pipeline {

boost::asio::awaitable<void> run_event_route(TurnState& turn) {
  update_pill(turn.app, {.state = PillState::thinking, .instruction = "adding to your calendar"});
  const cloud::ListenResult& result = turn.outcome.result;
  std::optional<json::Value> body = json::Value{
      {"turn", result.turn ? json::Value(*result.turn) : json::Value(nullptr)},
      {"text", result.text},
      {"now", runtime::format_local_minute(runtime::clock().wall_now(), "%Y-%m-%dT%H:%M")},
      {"vocabulary", turn.settings.vocabulary},
  };
  std::shared_ptr<const http::Client> client = turn.state->http;
  std::string method = "POST";
  std::string path = "/v1/event";
  auto answer = co_await cloud::send_request(client, std::move(method), std::move(path), std::move(body));
  if (!answer) {
    show_error(turn.app, answer.error().message());
    co_return;
  }
  const json::Value& value = answer->value;
  const auto event = value.is_object() ? value.find("event") : value.end();
  if (event != value.end() && !event->is_null()) {
    auto read = settings::deserialize_new_event(*event);
    if (!read) {
      show_error(turn.app, cloud::kUnexpectedResponse);
      co_return;
    }
    calendar::offer_event(turn.app, std::move(*read));
    co_return;
  }
  std::optional<std::string> error;
  if (value.is_object()) {
    if (auto text = value.find("error"); text != value.end() && text->is_string()) error = text->get<std::string>();
  }
  show_error(turn.app, no_event_error(error));
}

}  // namespace tirnel::pipeline
