// Plain dictation: the recognised text through "press enter", snippets and the writing style,
// then the output step.

#include <fmt/format.h>

#include "pill/pill_update.h"
#include "pipeline/press_enter.h"
#include "pipeline/snippets.h"
#include "runtime/log.h"
#include "style/app_identity.h"
#include "style/apply_style.h"
#include "turn/routes.h"

namespace tirnel::turn {
namespace {

OutputRequest dictation_output(const TurnState& turn) {
  const cloud::ListenResult& result = turn.outcome.result;
  const pipeline::PressEnter spoken = pipeline::strip_press_enter(result.text);
  OutputRequest request{.kind = "dictation", .raw = result.text, .press_enter = spoken.press_enter,
                        .instruction = result.instruction};
  if (auto snippet = pipeline::match_snippet(spoken.text, turn.settings.snippets)) {
    // A snippet is the user's own text, pasted exactly as stored.
    request.final_text = snippet->text;
    return request;
  }
  // Enter follows the spoken words only, never the formatted text.
  std::string text = spoken.text;
  if (result.formatted) text = pipeline::strip_press_enter(*result.formatted).text;
  const std::string styled = style::apply_style(text, style::category_of_app(turn.target_app),
                                                turn.settings.style_rules, turn.settings.vocabulary);
  request.final_text = pipeline::expand_snippets(styled, turn.settings.snippets);
  request.learnable = true;
  return request;
}

}  // namespace

boost::asio::awaitable<TurnResult> run_plain_dictation(TurnState& turn) {
  const cloud::ListenResult& result = turn.outcome.result;
  if (result.instruction) {
    runtime::log(fmt::format("voice prompt applied ({} words of instruction)", count_words(*result.instruction)));
    pill::update_pill(turn.app, {.state = pill::PillState::thinking, .mode = "dictate", .instruction = *result.instruction});
  }
  OutputRequest request = dictation_output(turn);
  if (request.final_text.empty()) {
    pill::update_pill(turn.app, {.state = pill::PillState::idle});
    co_return TurnResult();
  }
  co_return co_await run_output_step(turn, std::move(request));
}

}  // namespace tirnel::turn
