#pragma once
// The listener on 127.0.0.1 that receives the browser's redirect at the end of a sign-in.
// Blocking: it runs on the blocking pool and polls its sockets, so that its deadlines hold.

#include <string>

#include <boost/asio/ip/tcp.hpp>

#include "runtime/error.h"

namespace tirnel::calendar {

inline constexpr std::string_view kSignInTimedOut = "Sign-in timed out. Try connecting again.";
inline constexpr std::string_view kSignInCancelled = "Sign-in was cancelled.";

// A listener bound to 127.0.0.1 on a port the system picks, or the system's error text.
runtime::Result<boost::asio::ip::tcp::acceptor> bind_loopback_listener();

// Waits up to 300 seconds for one request that carries `code` or `error` and answers the
// browser with a page; requests with neither (a site icon), connections that send nothing
// within 5 seconds, and the oldest waiting one when a 33rd comes, get an empty 404 and the
// wait goes on. Gives the code when the request's `state` is `expected_state`, else
// "Sign-in was cancelled."; the listener is closed when it returns.
runtime::Result<std::string> run_oauth_loopback(boost::asio::ip::tcp::acceptor listener, std::string expected_state);

}  // namespace tirnel::calendar
