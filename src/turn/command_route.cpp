// Command Mode: the spoken instruction and the selection go to the cloud service, whose answer
// is a text that replaces the selection, or an action: an event to offer or a voice action.

#include "calendar/event_offer.h"
#include "cloud/service_calls.h"
#include "turn/no_event_error.h"
#include "turn/routes.h"
#include "turn/voice_action_step.h"

namespace tirnel::turn {
namespace {

bool is_calendar_action(const json::Value& action) {
  if (!action.is_object()) return false;
  auto kind = action.find("kind");
  return kind != action.end() && kind->is_string() && kind->get<std::string>() == "calendar";
}

}  // namespace

boost::asio::awaitable<TurnResult> run_command_route(TurnState& turn) {
  const cloud::ListenResult& result = turn.outcome.result;
  if (!result.turn) co_return fail_turn("Couldn't reach Tirnel. Try again.");
  cloud::CommandRequest request{.turn = *result.turn,
                                .instruction = result.text,
                                .selection = turn.selection,
                                .app = turn.target_app,
                                .vocabulary = turn.settings.vocabulary,
                                .snippet_triggers = turn.snippet_triggers};
  std::shared_ptr<const http::Client> client = turn.state->http;
  auto reply = co_await cloud::post_command(client, std::move(request));
  if (!reply) co_return runtime::Failure<pipeline::DictationFailure>{{reply.take_error()}};

  if (auto* text = std::get_if<cloud::TextReply>(&*reply)) {
    OutputRequest output{.kind = "command", .final_text = std::move(text->text), .raw = result.text};
    co_return co_await run_output_step(turn, std::move(output));
  }
  auto& action = std::get<cloud::ActionReply>(*reply);
  if (is_calendar_action(action.action)) {
    if (!action.event) co_return fail_turn(no_event_error(action.error));
    calendar::offer_event(turn.app, std::move(*action.event));
    co_return TurnResult();
  }
  co_await perform_voice_action(turn.app, action.action, turn.target_app);
  co_return TurnResult();
}

}  // namespace tirnel::turn
