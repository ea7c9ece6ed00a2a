#pragma once
// What the environment asks of the program's HTTP client.

#include "http/client.h"

namespace tirnel::http {

// The certificates of the file SSL_CERT_FILE names trusted in place of the system's bundle,
// as OpenSSL's own programs do (this libcurl is built with a fixed bundle and reads no
// variable). Unset, empty or unreadable (which is logged): the system's.
Options environment_options();

}  // namespace tirnel::http
