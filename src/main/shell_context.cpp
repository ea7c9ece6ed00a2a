#include "main/shell_context.h"

#include <array>
#include <string>

#include "main/command_list.h"
#include "main/window_icon.h"

namespace tirnel::main {
namespace {

// Build settings: the update server's address and the public key its packages are signed
// with. Without both, the program carries no update configuration and never checks.
#ifndef TIRNEL_UPDATE_HOST
#define TIRNEL_UPDATE_HOST ""
#endif
#ifndef TIRNEL_UPDATE_PUBKEY
#define TIRNEL_UPDATE_PUBKEY ""
#endif

constexpr shell::Identity identity{"Tirnel", "0.2.31", application_identifier};

// Turns off three engine features and lets the pill start its chimes from native events,
// without a click.
constexpr std::string_view browser_args =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --autoplay-policy=no-user-gesture-required";

constexpr std::array<shell::WindowConfig, 2> window_entries{{
    {
        .label = "main",
        .page = "index.html",
        .title = "Tirnel",
        .create_at_start = false,
        .visible = false,
        .focused = true,
        .focusable = true,
        .size = {940, 660},
        .min_size = shell::LogicalSize{780, 540},
        .centered = true,
        .resizable = true,
        .decorations = true,
        .transparent = false,
        .shadow = true,
        .always_on_top = false,
        .skip_taskbar = false,
        .theme = shell::FrameTheme::dark,
        .background = shell::Colour{0x0c, 0x0b, 0x0f},
        .browser_args = browser_args,
    },
    {
        .label = "pill",
        .page = "pill.html",
        .title = "Tirnel",
        .create_at_start = true,
        .visible = true,
        .focused = false,
        .focusable = true,
        .size = {640, 120},
        .centered = false,
        .resizable = false,
        .decorations = false,
        .transparent = true,
        .shadow = false,
        .always_on_top = true,
        .skip_taskbar = true,
        .theme = shell::FrameTheme::system,
        .browser_args = browser_args,
    },
}};

// Scripts, styles and images only from the application's own files (images also from data
// URLs, styles also inline), and no connection but the command bridge.
constexpr std::string_view content_security_policy =
    "default-src 'self'; connect-src ipc: tirnel-ipc://localhost; img-src 'self' data:; "
    "style-src 'self' 'unsafe-inline'; script-src 'self'";

nlohmann::json plugin_configuration() {
  const std::string host = TIRNEL_UPDATE_HOST;
  const std::string pubkey = TIRNEL_UPDATE_PUBKEY;
  nlohmann::json plugins = nlohmann::json::object();
  if (host.empty() || pubkey.empty()) return plugins;
  plugins["updater"] = {
      {"endpoints", {host + "/stable/{{target}}-{{arch}}.json", host + "/stable/latest.json"}},
      {"pubkey", pubkey},
      {"windows", {{"installMode", "passive"}}},
  };
  return plugins;
}

}  // namespace

shell::Context build_shell_context() {
  auto version = shell::parse_semver(identity.version);
  if (!version) throw std::logic_error(version.error());
  shell::Context context;
  context.identity = identity;
  context.package = {std::string(identity.product_name), *version, "", ""};
  context.windows = window_entries;
  context.content_security_policy = content_security_policy;
  context.default_icon = {window_icon_side, window_icon_side, window_icon_rgba};
  context.plugins = plugin_configuration();
  context.assets = &shell::embedded_assets();
  context.permissions = &permission_table();
  return context;
}

}  // namespace tirnel::main
