#pragma once
// What one dictation turn knows while its route runs: shared by the turn's routes, the output
// step and the records, and by nothing outside them.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hotkey/hotkey_event.h"
#include "paste/foreground.h"
#include "pipeline/recording_outcome.h"
#include "runtime/channel.h"
#include "runtime/clock.h"
#include "settings/settings.h"
#include "shell/app.h"
#include "state/app_state.h"
#include "turn/dictation_turn.h"

namespace tirnel::turn {

struct TurnState {
  shell::App& app;
  std::shared_ptr<state::AppState> state;
  std::string target_app;
  hotkey::DictationMode mode = hotkey::DictationMode::Dictate;
  std::uint32_t microphone_rate = 0;
  runtime::SteadyTime release{};
  std::int64_t words_ready_ms = 0;
  pipeline::RecordingOutcome outcome;
  settings::Settings settings;  // the snapshot taken once the words arrived
  std::vector<std::string> snippet_triggers;
  double cost = 0.0;  // the result's cost when it carries a turn
  std::optional<std::string> selection;  // Command mode
  // The read of the character before the caret, started at the release (Dictate mode).
  std::shared_ptr<runtime::Receiver<paste::CaretContext>> caret;
};

// What the output step pastes and the records keep.
struct OutputRequest {
  std::string kind;  // "dictation" or "command"
  std::string final_text;
  std::string raw;
  bool press_enter = false;
  bool learnable = false;
  std::optional<std::string> instruction;
};

// Whole milliseconds since `since` on the process clock.
std::int64_t elapsed_ms(runtime::SteadyTime since);

// The number of maximal runs of characters that are not white space.
std::uint64_t count_words(std::string_view text);

TurnResult fail_turn(std::string sentence);

}  // namespace tirnel::turn
