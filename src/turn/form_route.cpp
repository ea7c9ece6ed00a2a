// "fill form": the fields of the form in front go with the dictated text to the service,
// whose values the form thread fills in.

#include <memory>

#include <fmt/format.h>

#include "cloud/sender.h"
#include "pill/pill_update.h"
#include "runtime/log.h"
#include "runtime/run_blocking.h"
#include "task/form_thread.h"
#include "transcript/instruction.h"
#include "turn/form_values.h"
#include "turn/routes.h"

namespace tirnel::turn {
namespace {

constexpr const char* kNothingToFill = "Nothing to fill from what you said.";

// The dictation part when the text ends by addressing the program, else all of it.
std::string form_text(const std::string& text) {
  if (auto split = transcript::split_instruction(text)) return split->dictation;
  return text;
}

json::Value form_request(const TurnState& turn, const std::vector<task::FormField>& fields) {
  const cloud::ListenResult& result = turn.outcome.result;
  json::Value listed = json::Value::array();
  for (const task::FormField& field : fields) listed.push_back(task::serialize_form_field(field));
  json::Value body{
      {"turn", nullptr},
      {"text", form_text(result.text)},
      {"fields", std::move(listed)},
      {"app", turn.target_app},
      {"vocabulary", turn.settings.vocabulary},
  };
  if (result.turn) body["turn"] = *result.turn;
  return body;
}

std::string filled_text(std::size_t count) { return fmt::format("✓ Filled {} field{}", count, count == 1 ? "" : "s"); }

runtime::Result<task::FormSession> read_form() { return task::spawn_form_thread(); }

}  // namespace

boost::asio::awaitable<void> run_form_route(TurnState& turn) {
  runtime::Result<task::FormSession> session = co_await runtime::run_blocking(&read_form);
  if (!session) {
    pill::show_error(turn.app, session.error());
    co_return;
  }
  if (session->fields.empty()) {
    pill::show_error(turn.app, "Click into a form field, then try again.");
    co_return;
  }
  runtime::log(fmt::format("form fill: {} fields", session->fields.size()));

  std::optional<json::Value> body = form_request(turn, session->fields);
  std::shared_ptr<const http::Client> client = turn.state->http;
  std::string method = "POST";
  std::string path = "/v1/form";
  auto answer = co_await cloud::send_request(client, std::move(method), std::move(path), std::move(body));
  if (!answer) {
    pill::show_error(turn.app, answer.error().message());
    co_return;
  }
  task::FormValues values = form_values(answer->value);
  if (values.empty()) {
    pill::show_error(turn.app, kNothingToFill);  // the session goes with the route, and the form thread with it
    co_return;
  }

  auto handed = std::make_shared<task::FormSession>(std::move(*session));
  auto fill = [handed, values = std::move(values)]() mutable {
    return task::send_form_values(std::move(*handed), std::move(values));
  };
  runtime::Result<std::size_t> filled = co_await runtime::run_blocking(std::move(fill));
  if (!filled) {
    pill::show_error(turn.app, filled.error());
  } else if (*filled == 0) {
    pill::show_error(turn.app, kNothingToFill);
  } else {
    pill::update_pill(turn.app, {.state = pill::PillState::toast, .text = filled_text(*filled)});
  }
}

}  // namespace tirnel::turn
