#pragma once
// Reading a text aloud: the action's text, or the document of the window in front, posted to
// the cloud service's "/v1/read" and played on the default speakers while its raw 24 kHz
// 16-bit answer still arrives.

#include <boost/asio/awaitable.hpp>

#include "actions/voice_action.h"
#include "runtime/error.h"
#include "shell/app.h"

namespace tirnel::reader {

// Returns once the reading has been played out, stopped or failed.
boost::asio::awaitable<runtime::Status> read_aloud(shell::App& app, actions::VoiceAction action);

// After a dictation took the pill over: 2.5 s later, unless another recording runs, shows the
// reading's pill again ("Paused" or "Reading aloud") while the reading is still current and
// still playing.
boost::asio::awaitable<void> show_reading_state(shell::App& app, std::uint64_t generation);

}  // namespace tirnel::reader
