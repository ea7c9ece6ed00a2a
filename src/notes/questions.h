#pragma once
// Questions about a stored meeting: the service answers from its transcript, its notes and
// the last questions asked, and the answer is kept with the meeting.

#include <cstdint>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "notes/note.h"
#include "runtime/error.h"

namespace tirnel::shell {
class App;
}

namespace tirnel::notes {

// Asks about note `id` and stores the answer as its newest ask.
boost::asio::awaitable<runtime::Result<Ask>> ask_about_note(shell::App& app, std::uint64_t id, std::string question);

}  // namespace tirnel::notes
