#pragma once
// Carries out the voice action that the cloud service returned for an instruction: presses a
// spoken submit button, or drafts an e-mail, sends words somewhere, runs a screen task, sets
// a reminder, opens, reads aloud, switches to, clicks or closes.

#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "actions/voice_action.h"
#include "runtime/clock.h"
#include "runtime/error.h"
#include "shell/app.h"

namespace tirnel::actions {

inline constexpr runtime::Duration submit_paste_pause = std::chrono::milliseconds(400);

// The pill's success text (possibly empty) or an error sentence. `front_app` names the app
// that was in front when the dictation started, such as "chrome (gmail)".
boost::asio::awaitable<runtime::Result<std::string>> run_voice_action(shell::App& app, VoiceAction action,
                                                                      std::string front_app);

// "switch to Slack": Slack's window to the front, or Slack opened when it has none.
boost::asio::awaitable<runtime::Result<std::string>> run_switch_action(shell::App& app, std::string request);

}  // namespace tirnel::actions
