#pragma once
// Whether a failure is the connection's (no network, DNS, TLS, a time-out) rather than the
// service's answer: such a dictation falls back to recognition on the PC and keeps its audio.

#include <string_view>

namespace tirnel::pipeline {

// `error_chain`: the failure with all its causes, as runtime::Error::chain() writes it.
bool is_network_error(std::string_view error_chain);

// A network error, or any failure of the dictation's socket.
bool is_connection_failure(std::string_view error_chain);

}  // namespace tirnel::pipeline
