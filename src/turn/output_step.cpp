// The output step shared by plain dictation and Command Mode: the joining blank, the paste,
// the timing line and the last paste.

#include <chrono>
#include <exception>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "runtime/async_runtime.h"
#include "runtime/log.h"
#include "text/characters.h"
#include "transcript/spacing.h"
#include "turn/keep_if_recent.h"
#include "turn/routes.h"
#include "turn/turn_desktop.h"

namespace tirnel::turn {
namespace {

constexpr auto kCaretWait = std::chrono::milliseconds(300);

// The character the new text follows, when one is known.
boost::asio::awaitable<std::optional<char32_t>> previous_character(TurnState& turn,
                                                                   std::optional<platform::WindowId> window) {
  if (turn.caret) {
    auto wait = [caret = turn.caret] { return caret->recv_for(kCaretWait); };
    std::optional<paste::CaretContext> answer = co_await runtime::async_runtime().blocking(std::move(wait));
    if (answer) {
      if (auto* c = std::get_if<paste::caret::Char>(&*answer)) co_return c->value;
      if (std::holds_alternative<paste::caret::StartOfField>(*answer)) co_return std::nullopt;
    }
  }
  // The caret could not tell: a dictation into the same window shortly before is continued.
  std::optional<state::LastPaste> last = keep_if_recent(turn.state->last_paste.copy());
  if (!last || !window || last->window != *window || last->text.empty()) co_return std::nullopt;
  co_return text::character_before(last->text, last->text.size()).value;
}

}  // namespace

boost::asio::awaitable<TurnResult> run_output_step(TurnState& turn, OutputRequest request) {
  PasteReport report;
  report.formatted_ms = elapsed_ms(turn.release);
  std::tie(report.window, report.into_terminal) = co_await runtime::async_runtime().blocking([] {
    const auto window = turn_desktop().foreground_window();
    return std::pair{window, window && turn_desktop().is_terminal(*window)};
  });

  std::string pasted = request.final_text;
  if (request.kind == "dictation") {
    std::optional<char32_t> previous = co_await previous_character(turn, report.window);
    if (previous && transcript::needs_space(*previous, request.final_text)) pasted = " " + request.final_text;
  }

  try {
    auto paste = [pasted, enter = request.press_enter] { return turn_desktop().paste(pasted, enter); };
    report.pasted = co_await runtime::async_runtime().blocking(std::move(paste));
  } catch (const std::exception& error) {
    co_return fail_turn(error.what());
  }
  report.pasted_ms = elapsed_ms(turn.release);
  runtime::log(fmt::format("timing: words ready {} ms, formatted {} ms, pasted {} ms after release",
                           turn.words_ready_ms, report.formatted_ms - turn.words_ready_ms,
                           report.pasted_ms - report.formatted_ms));

  if (report.pasted) {
    *turn.state->last_paste.lock() =
        state::LastPaste{.text = pasted, .window = report.window.value_or(0), .time = runtime::clock().steady_now()};
    // Once a dictation got through, an older failed one is no longer offered for a retry.
    if (request.kind == "dictation") turn.state->kept.lock()->reset();
  }
  co_return record_turn(turn, request, report);
}

}  // namespace tirnel::turn
