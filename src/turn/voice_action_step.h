#pragma once
// Carrying out the voice action the cloud service attached to a dictation, with the text of
// the last dictation when the user referred to what they just said.

#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "actions/voice_action.h"
#include "json/node.h"
#include "shell/app.h"
#include "state/dictation_records.h"

namespace tirnel::turn {

// The action with the last dictation's text as its body when its body is blank, its words
// refer to the last dictation, its kind can take a body from it and that dictation is at most
// 599 whole seconds old; otherwise unchanged.
actions::VoiceAction with_last_dictation(actions::VoiceAction action, const std::optional<state::LastDictation>& last);

// Every outcome goes to the pill; nothing is returned. A reading or a screen task is only
// started here and runs on as a task of its own.
boost::asio::awaitable<void> perform_voice_action(shell::App& app, json::Value action, std::string target_app);

}  // namespace tirnel::turn
