#pragma once
// The end of a stopped recording: its dictation turn, the pill of a failed turn, and the
// busy flag given back whatever the outcome.

#include <boost/asio/awaitable.hpp>

#include "pipeline/recording_session.h"
#include "shell/app.h"

namespace tirnel::control {

boost::asio::awaitable<void> finish_dictation(shell::App& app, pipeline::RecordingSession session);

}  // namespace tirnel::control
