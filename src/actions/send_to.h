#pragma once
// Sending words somewhere by voice: "add buy milk to my todoist" opens a new Todoist item,
// "put this into my linear" a new Linear issue; any other target gets the text on the
// clipboard with a hint where to paste it.

#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "actions/voice_action.h"
#include "runtime/error.h"
#include "shell/app.h"

namespace tirnel::actions {

struct SendRequest {
  std::string target;   // "Slack", "my notes", "Linear"
  std::string content;  // may be empty
  bool operator==(const SendRequest&) const = default;
};

SendRequest parse_send_request(const VoiceAction& action);

// Whether the words point at the last dictation ("email this to Sarah", "send what I just said").
bool refers_to_last_dictation(std::string_view said);

boost::asio::awaitable<runtime::Result<std::string>> run_send_action(shell::App& app, VoiceAction action);

}  // namespace tirnel::actions
