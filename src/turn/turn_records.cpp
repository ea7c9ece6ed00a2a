// What a turn leaves behind once it tried to paste: training capture, the learning hand-off,
// the last text, the history, the usage and its milestones, then the done pill. The record is
// made even when the paste failed, so the text is not lost.

#include <fmt/format.h>

#include "capture/capture.h"
#include "json/writer.h"
#include "paste/foreground.h"
#include "pill/click_through.h"
#include "pill/pill_update.h"
#include "pill/set_pill_clickable.h"
#include "pipeline/press_enter.h"
#include "pipeline/snippets.h"
#include "runtime/local_time.h"
#include "runtime/log.h"
#include "settings/history.h"
#include "settings/usage.h"
#include "state/begin_watch.h"
#include "style/app_identity.h"
#include "turn/routes.h"

namespace tirnel::turn {
namespace {

json::Value optional_text(const std::optional<std::string>& text) {
  return text ? json::Value(*text) : json::Value(nullptr);
}

json::Value capture_metadata(const TurnState& turn, const OutputRequest& request, const PasteReport& paste) {
  const cloud::ListenResult& result = turn.outcome.result;
  return json::Value{
      {"kind", request.kind},
      {"app", turn.target_app},
      {"category", style::category_of_app(turn.target_app)},
      {"language", turn.settings.language},
      {"level", turn.settings.format_level},
      {"vocabulary", turn.settings.vocabulary},
      {"translate_to", turn.settings.translate_to},
      {"speech", turn.outcome.engine},
      {"raw", result.text},
      {"formatted", optional_text(result.formatted)},
      {"instruction", optional_text(result.instruction)},
      {"selection", optional_text(turn.selection)},
      {"inserted", request.final_text},
      {"pasted", paste.pasted.ok()},
      {"audio_seconds", result.seconds},
      {"ms", {{"words", turn.words_ready_ms}, {"formatted", paste.formatted_ms}, {"pasted", paste.pasted_ms}}},
  };
}

std::vector<std::string> quick_action_chips(const TurnState& turn, const OutputRequest& request,
                                           const PasteReport& paste) {
  std::vector<std::string> chips;
  const bool terminal = paste::is_terminal_app(turn.target_app) || paste.into_terminal;
  if (request.kind != "dictation" || request.press_enter || terminal) return chips;
  if (turn.outcome.result.turn) chips.insert(chips.end(), {"shorter", "friendlier", "formal"});
  if (pipeline::snippet_match_key(pipeline::strip_press_enter(request.raw).text) != pipeline::snippet_match_key(request.final_text)) {
    chips.push_back("undo");  // the formatting changed the words
  }
  return chips;
}

unsigned local_hour(runtime::WallTime now) { return std::stoul(runtime::format_local_minute(now, "%H")); }

}  // namespace

TurnResult record_turn(TurnState& turn, const OutputRequest& request, const PasteReport& paste) {
  state::AppState& state = *turn.state;
  const std::string category = style::category_of_app(turn.target_app);
  const bool capturing = turn.outcome.audio.has_value();
  const std::uint64_t capture_at = runtime::now_millis();
  if (capturing) {
    auto started = capture::capture_thread(state.data_dir, capture_at, capture_metadata(turn, request, paste),
                                           *turn.outcome.audio, turn.microphone_rate,
                                           std::string(turn.app.context().identity.version));
    if (!started) runtime::log(fmt::format("capture: {}", started.error().chain()));
  }

  if (paste.pasted && request.learnable && turn.settings.auto_learn) {
    state::begin_watch(state.learn_tx, request.final_text, category, capturing, capture_at);
  }

  const std::uint64_t words = count_words(request.final_text);
  *state.last_text.lock() = request.final_text;

  const std::uint64_t now = runtime::now_millis();
  // Read now rather than from the turn's copy: privacy may have been switched on while the
  // text was formatted and pasted. The settings stay locked until the item is written, both
  // locks taken in the order of the settings' save, so that privacy switched on meanwhile
  // either keeps the item out or clears it after it was written.
  std::optional<settings::HistoryItem> recorded;
  {
    auto settings = state.settings.lock();
    if (!settings->privacy) {
      recorded = settings::HistoryItem{.at = now,
                                       .app = turn.target_app,
                                       .text = request.final_text,
                                       .raw = request.raw,
                                       .kind = request.kind,
                                       .words = words,
                                       .cost = turn.cost};
      auto history = state.history.lock();
      settings::add_to_history(*history, *recorded, settings->history_hours, now);
      if (auto written = state::store_history(state, *history); !written) {
        runtime::log(fmt::format("history not saved: {}", written.error()));
      }
    }
  }
  if (recorded) (void)turn.app.emit_to("main", "history-item", json::to_ordered(*recorded));

  std::optional<std::uint64_t> milestone;
  settings::Usage usage;
  {
    const runtime::WallTime wall = runtime::clock().wall_now();
    auto counted = state.usage.lock();
    // Counts standing in for a usage.json that could not be read are this run's alone: no total
    // of the user's passed a milestone.
    const bool whole = !state.usage_unread;
    milestone = settings::record_dictation(*counted, runtime::local_date(wall),
                                           {.category = style::app_kind(turn.target_app),
                                            .words = words,
                                            .audio_seconds = turn.outcome.result.seconds,
                                            .local_hour = local_hour(wall),
                                            .command_mode = request.kind == "command"});
    if (!whole) milestone.reset();
    counted->transcribe_cost += turn.cost;
    if (auto written = state::store_usage(state, *counted); !written) {
      runtime::log(fmt::format("usage not saved: {}", written.error()));
    }
    usage = *counted;
  }
  (void)turn.app.emit_to("main", "usage", json::to_ordered(usage));
  if (milestone) {
    runtime::log(fmt::format("milestone: {} words", *milestone));
    (void)turn.app.emit_to("main", "milestone", *milestone);
  }

  runtime::log(fmt::format("inserted {} words (paste {})", words, paste.pasted ? "ok" : "failed"));
  if (!paste.pasted) return fail_turn(fmt::format("Couldn't paste. Your text is saved in Tirnel ({})", paste.pasted.error()));

  std::vector<std::string> chips = quick_action_chips(turn, request, paste);
  if (!chips.empty()) {
    const state::LastDictation last{.text = request.final_text,
                             .raw = pipeline::strip_press_enter(request.raw).text,
                             .app = turn.target_app,
                             .turn = turn.outcome.result.turn,
                             .time = runtime::clock().steady_now(),
                             .window = paste.window.value_or(0)};
    *state.last_dictation.lock() = last;
    pill::post_pill_clickable(turn.app, true);
    pill::click_through_after_done(turn.app, last.time);
  }
  pill::update_pill(turn.app, {.state = pill::PillState::done,
                         .sounds = turn.settings.sounds,
                         .instruction = request.instruction,
                         .words = words,
                         .cost = turn.cost,
                         .milestone = milestone,
                         .actions = std::move(chips)});
  return TurnResult();
}

}  // namespace tirnel::turn
