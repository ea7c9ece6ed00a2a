#include "turn/quick_action.h"

#include <array>
#include <chrono>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "cloud/service_calls.h"
#include "pill/pill_update.h"
#include "pill/set_pill_clickable.h"
#include "runtime/async_runtime.h"
#include "runtime/log.h"
#include "settings/history.h"
#include "state/app_state.h"
#include "state/begin_watch.h"
#include "turn/turn_desktop.h"
#include "turn/turn_state.h"

namespace tirnel::turn {
namespace {

struct QuickAction {
  std::string_view id;
  std::string_view label;
  std::optional<std::string_view> instruction;  // none: the raw transcript comes back
};

constexpr std::array<QuickAction, 4> kQuickActions{{
    {"shorter", "Shorter", "Make this shorter and tighter. Keep the meaning, the language, and the speaker's voice."},
    {"friendlier", "Friendlier", "Make this warmer and friendlier. Keep the meaning and the language."},
    {"formal", "More formal", "Make this more formal and professional. Keep the meaning and the language."},
    {"undo", "Undo formatting", std::nullopt},
}};

constexpr auto kChangeWindow = std::chrono::seconds(30);

const QuickAction* find_action(std::string_view id) {
  for (const QuickAction& action : kQuickActions) {
    if (action.id == id) return &action;
  }
  return nullptr;
}

boost::asio::awaitable<runtime::Result<std::string, runtime::Error>> rewrite(shell::App& app, state::AppState& state,
                                                                             const QuickAction& action,
                                                                             const state::LastDictation& last) {
  if (!action.instruction) co_return last.raw;
  pill::update_pill(app, {.state = pill::PillState::thinking, .instruction = std::string(action.label)});
  const settings::Settings settings = state.settings.copy();
  if (!last.turn) co_return runtime::fail(runtime::Error("Couldn't reach Tirnel. Try again."));
  cloud::CommandRequest request{.turn = *last.turn,
                                .instruction = std::string(*action.instruction),
                                .selection = last.text,
                                .app = last.app,
                                .vocabulary = settings.vocabulary};
  for (const settings::Snippet& snippet : settings.snippets) request.snippet_triggers.push_back(snippet.trigger);
  std::shared_ptr<const http::Client> client = state.http;
  auto reply = co_await cloud::post_command(client, std::move(request));
  if (!reply) co_return runtime::fail(reply.take_error());
  auto* text = std::get_if<cloud::TextReply>(&*reply);
  if (!text) co_return runtime::fail(runtime::Error("Couldn't rewrite that."));
  co_return std::move(text->text);
}

boost::asio::awaitable<runtime::Result<std::string, runtime::Error>> change_last_dictation(shell::App& app,
                                                                                          state::AppState& state,
                                                                                          const std::string& id) {
  // Taken whatever comes next: a dictation is changed once.
  std::optional<state::LastDictation> last = std::exchange(*state.last_dictation.lock(), std::nullopt);
  if (!last || runtime::clock().steady_now() - last->time >= kChangeWindow) {
    co_return runtime::fail(runtime::Error("That dictation is too old to change. Select it and use Command Mode."));
  }
  const QuickAction* action = find_action(id);
  if (!action) co_return runtime::fail(runtime::Error("Unknown action"));
  // The watch on the earlier paste must learn nothing from the replacement.
  ++state::learn_generation();

  auto changed = co_await rewrite(app, state, *action, *last);
  if (!changed) co_return changed;
  const std::string text = *changed;
  auto replace = [window = last->window, text] { return turn_desktop().replace_last_paste(window, text); };
  runtime::Status replaced = co_await runtime::async_runtime().blocking(std::move(replace));
  if (!replaced) co_return runtime::fail(runtime::Error(replaced.error()));

  *state.last_text.lock() = text;
  {
    auto history = state.history.lock();
    if (settings::rewrite_newest_text(*history, last->text, text)) {
      if (auto written = state::store_history(state, *history); !written) {
        runtime::log(fmt::format("history not saved: {}", written.error()));
      }
    }
  }
  runtime::log(fmt::format("quick action: {} ({} words)", id, count_words(text)));
  co_return fmt::format("✓ {}", action->label);
}

}  // namespace

boost::asio::awaitable<void> run_quick_action(shell::App& app, std::string action) {
  pill::post_pill_clickable(app, false);
  auto state = app.state<state::AppState>();
  if (!state) co_return;
  auto done = co_await change_last_dictation(app, *state, action);
  if (!done) {
    runtime::log(fmt::format("quick action failed: {}", done.error().chain()));
    pill::show_error(app, done.error().message());
    co_return;
  }
  pill::update_pill(app, {.state = pill::PillState::toast, .text = *done});
}

}  // namespace tirnel::turn
