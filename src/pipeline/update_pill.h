#pragma once
// Updates of the pill window.

#include <nlohmann/json.hpp>

#include "audio/listen_feedback.h"
#include "shell/app.h"

namespace tirnel::pipeline {

// Sends the event "pill" to the pill window only; a failed delivery is only logged.
void update_pill(shell::App& app, const nlohmann::json& payload);

// Shows a listening session's feedback: a level as the event "level", a text as the
// pill's "listening" state with that text.
void update_listening_pill(shell::App& app, const audio::ListenFeedback& feedback);

}  // namespace tirnel::pipeline
