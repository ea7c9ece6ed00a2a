#pragma once
// The application's own origin in WebKit: the "tirnel" scheme, answered from the shell's
// embedded assets with their content security policy. Pages are served by the program
// itself, so no network server or loopback port exists for other programs to reach.

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "shell/host.h"

namespace tirnel::platform_linux {

inline constexpr const char* app_scheme = "tirnel";

// Makes `context` answer the application's origin through `client`, which must outlive it.
void register_app_scheme(WebKitWebContext* context, shell::HostClient& client);

// "scheme://host[:port]" of an address; empty when it has none.
std::string origin_of(std::string_view uri);

// Whether an address is of the application's origin: one of its pages, or an object URL
// ("blob:tirnel://localhost/...") that one of its pages made.
bool is_app_address(std::string_view uri);

// The address under the application's origin of an asset key without its leading "/".
std::string app_page_uri(std::string_view page);

}  // namespace tirnel::platform_linux
