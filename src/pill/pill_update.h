#pragma once
// The pill's one channel: the "pill" event to the window labelled "pill", whose payload
// names the state to show and carries that state's fields. Every sender in the program
// builds its update here, so the window sees one shape of payload.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "audio/listen_feedback.h"
#include "settings/new_event.h"
#include "shell/app.h"

namespace tirnel::pill {

enum class PillState {
  idle,
  listening,
  thinking,
  done,
  learned,
  toast,
  error,
  rescue,
  meeting,
  meeting_end,
  event,
  reading,
  task,
  task_confirm,
  reminder_set,
  reminder,
};

// The name the window knows the state by: "idle", ..., "meeting-end", "task-confirm", ...
std::string_view pill_state_name(PillState state);

// A field that is not set stays out of the payload; the few that the window expects as
// null ("done" without an instruction or milestone, a meeting without title or app) are
// written as null in those states.
struct PillUpdate {
  PillState state = PillState::idle;
  std::optional<std::string> mode;  // "dictate" or "command"
  std::optional<bool> locked;
  std::optional<bool> start;        // first update of a new recording
  std::optional<bool> is_private;   // "private"
  std::optional<bool> sounds;
  std::optional<std::string> text;
  std::optional<std::string> warn;  // empty withdraws the warning
  std::optional<std::string> instruction;
  std::optional<std::uint64_t> words;
  std::optional<double> cost;  // US dollars
  std::optional<std::uint64_t> milestone;
  std::optional<std::vector<std::string>> actions;
  std::optional<std::string> word;
  std::optional<bool> updated;
  std::optional<std::string> rule;
  std::optional<std::string> rule_key;  // "ruleKey"
  std::optional<std::uint64_t> id;
  std::optional<std::string> kind;  // a meeting offer: "starting" or "detected"
  std::optional<std::string> title;
  std::optional<std::string> app;
  std::optional<settings::NewEvent> event;
};

// The event's payload, keys in byte order.
nlohmann::json pill_payload(const PillUpdate& update);

// Sends the update to the pill window only; a failure is logged and goes no further.
// Callable from any thread.
void update_pill(shell::App& app, const PillUpdate& update);

// A screen task's question, asked while its step waits for the answer ("task-confirm" with
// `text`). The start chord answers it, so it must answer only the question the user sees:
// whatever another sender shows meanwhile puts it out of sight, and a pill that has become
// idle while the step still waits asks it again. A recording has the pill first: the
// question is asked once the pill is idle after it. `claim` is the waiting step's number.
// Callable from any thread.
void ask_question(shell::App& app, std::uint64_t claim, std::string text);
// The step of `claim` waits no longer: nothing asks its question again.
void end_question(std::uint64_t claim);
// The claim of the question the pill shows, if it shows one.
std::optional<std::uint64_t> question_on_show();
// The page draws nothing: a question that still waits is asked again. On the event loop.
void ask_again(shell::App& app);

// The "error" state with `text`.
void show_error(shell::App& app, std::string_view text);

// Shows a listening session's feedback: a level as the event "level", a text as the
// "listening" state with that text.
void update_listening_pill(shell::App& app, const audio::ListenFeedback& feedback);

}  // namespace tirnel::pill
