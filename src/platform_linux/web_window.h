#pragma once
// One native window with its webview, made from a window entry: the page is loaded from
// the application's origin with the shell's scripts injected, and the page's command
// calls arrive through the webview's script message handler "tirnel", so the calling
// window is the webview that sent the message, never something the message says.

#include <webkit2/webkit2.h>

#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/host.h"

namespace tirnel::platform_linux {

// `context` serves the application's origin (register_app_scheme); `client` must
// outlive the window.
std::unique_ptr<shell::HostWindow> make_web_window(const shell::WindowConfig& entry, WebKitWebContext* context,
                                                   shell::HostClient& client);

// Sends an event to the page shown in `view`, on the GTK thread; nothing when the view is not
// a window's of make_web_window or its window is gone.
void send_to_page(WebKitWebView* view, std::string_view event, const nlohmann::ordered_json& payload);

}  // namespace tirnel::platform_linux
