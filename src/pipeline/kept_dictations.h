#pragma once
// The audio of a dictation whose cloud recognition failed, kept in memory for 900 seconds so
// that the user's words can be recognised again; and the pill of every failed turn.

#include <chrono>
#include <optional>

#include "pipeline/recording_outcome.h"
#include "runtime/clock.h"
#include "runtime/error.h"
#include "shell/app.h"
#include "state/dictation_records.h"

namespace tirnel::pipeline {

inline constexpr std::chrono::seconds kept_dictation_life{900};
inline constexpr const char* kept_unreachable_sentence = "Couldn't reach Tirnel. Your words are kept.";

// Where a kept dictation goes when another one is kept already.
enum class KeepRule {
  replace,         // a newly failed recording: it is the newer one
  only_into_empty  // an older dictation put back after a retry: what was kept meanwhile wins
};

// Keeps `kept` (by `rule`), starts its expiry and answers the kept failure: the unreachable
// sentence for a connection failure or one whose text names the websocket, else `cause`'s
// own message.
DictationFailure keep_failed_dictation(shell::App& app, state::KeptDictation kept, const runtime::Error& cause,
                                       KeepRule rule = KeepRule::replace);

// 900 seconds after `kept_at`, drops the kept dictation when it is still that one.
void expire_kept_dictation(shell::App& app, runtime::SteadyTime kept_at);

// True while a dictation is kept and is younger than 900 whole seconds.
bool has_kept_dictation(shell::App& app);
// Whether a kept dictation of `kept_at` is still young enough to retry.
bool still_kept(runtime::SteadyTime kept_at);

// Takes the kept dictation out, whatever its age.
std::optional<state::KeptDictation> take_kept_dictation(shell::App& app);

// The pill's close button: drops what is kept and makes the pill click-through.
void discard_kept_dictation(shell::App& app);

// Logs a failed turn and shows it: the rescue notice for the kept failure, the error pill
// with the top message for any other.
void show_turn_error(shell::App& app, const DictationFailure& failure);

}  // namespace tirnel::pipeline
