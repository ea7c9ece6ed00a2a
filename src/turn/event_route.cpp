// "add to calendar": the service reads an event out of the transcript, which the pill offers.

#include <fmt/format.h>

#include "calendar/event_offer.h"
#include "cloud/sender.h"
#include "cloud/sentences.h"
#include "pill/pill_update.h"
#include "runtime/local_time.h"
#include "settings/new_event.h"
#include "turn/no_event_error.h"
#include "turn/routes.h"

namespace tirnel::turn {
namespace {

json::Value event_request(const TurnState& turn) {
  const cloud::ListenResult& result = turn.outcome.result;
  json::Value body{
      {"turn", nullptr},
      {"text", result.text},
      {"now", runtime::format_local_minute(runtime::clock().wall_now(), "%Y-%m-%dT%H:%M")},
      {"vocabulary", turn.settings.vocabulary},
  };
  if (result.turn) body["turn"] = *result.turn;
  return body;
}

// The service's "error" when it is a text.
std::optional<std::string> answer_error(const json::Value& value) {
  if (!value.is_object()) return std::nullopt;
  auto text = value.find("error");
  if (text == value.end() || !text->is_string()) return std::nullopt;
  return text->get<std::string>();
}

// The answer's "event" unless it is absent or null.
const json::Value* answer_event(const json::Value& value) {
  if (!value.is_object()) return nullptr;
  auto event = value.find("event");
  if (event == value.end() || event->is_null()) return nullptr;
  return &*event;
}

}  // namespace

boost::asio::awaitable<void> run_event_route(TurnState& turn) {
  pill::update_pill(turn.app, {.state = pill::PillState::thinking, .instruction = "adding to your calendar"});
  std::optional<json::Value> body = event_request(turn);
  std::shared_ptr<const http::Client> client = turn.state->http;
  std::string method = "POST";
  std::string path = "/v1/event";
  auto answer = co_await cloud::send_request(client, std::move(method), std::move(path), std::move(body));
  if (!answer) {
    pill::show_error(turn.app, answer.error().message());
    co_return;
  }
  const json::Value& value = answer->value;
  if (const json::Value* event = answer_event(value)) {
    auto read = settings::deserialize_new_event(*event);
    if (!read) {
      pill::show_error(turn.app, cloud::kUnexpectedResponse);
      co_return;
    }
    calendar::offer_event(turn.app, std::move(*read));
    co_return;
  }
  pill::show_error(turn.app, no_event_error(answer_error(value)));
}

}  // namespace tirnel::turn
