#include "actions/open_target.h"

#include <fmt/format.h>

#include <array>

#include "actions/action_texts.h"
#include "actions/app_windows.h"
#include "actions/finders.h"
#include "actions/open_request.h"
#include "names/normalize_text.h"
#include "runtime/run_blocking.h"
#include "text/characters.h"
#include "text/utf8.h"

namespace tirnel::actions {
namespace {

struct DeepLink {
  std::string_view first;
  std::string_view second;  // empty: the first words alone
  std::string_view uri;
};

constexpr std::array<DeepLink, 14> kDeepLinks = {{
    {"steam", "library", "steam://open/games"},
    {"steam", "games", "steam://open/games"},
    {"steam", "store", "steam://store"},
    {"steam", "friends", "steam://open/friends"},
    {"steam", "downloads", "steam://open/downloads"},
    {"steam", "settings", "steam://open/settings"},
    {"spotify", "liked songs", "spotify:collection:tracks"},
    {"spotify", "library", "spotify:collection"},
    {"windows settings", "", "ms-settings:"},
    {"settings", "", "ms-settings:"},
    {"bluetooth", "", "ms-settings:bluetooth"},
    {"wifi", "", "ms-settings:network-wifi"},
    {"sound settings", "", "ms-settings:sound"},
    {"display settings", "", "ms-settings:display"},
}};

constexpr std::array<std::string_view, 11> kDocumentWords = {"file",   "deck",   "doc",          "document",
                                                             "pdf",    "spreadsheet", "presentation", "folder",
                                                             "slides", "sheet",  "report"};

constexpr unsigned kStrongAppScore = 80;

std::string opened(std::string_view what) { return fmt::format("✓ Opened {}", what); }
std::string couldnt_open(std::string_view what) { return fmt::format("Couldn't open {}.", what); }

std::string without_https(std::string address) {
  while (address.starts_with("https://")) address.erase(0, 8);
  return address;
}

std::string file_name(const std::filesystem::path& path) { return text::to_valid_utf8(path.filename().string()); }

bool names_a_document(std::string_view target) {
  const std::string normalized = names::normalize_text(target);
  for (std::string_view piece : text::split_white_space(normalized)) {
    if (std::ranges::find(kDocumentWords, piece) != kDocumentWords.end()) return true;
  }
  return false;
}

using Found = runtime::Result<std::optional<AppMatch>>;

boost::asio::awaitable<Found> find_installed_app(std::string target) {
  co_return co_await runtime::run_blocking([&target]() -> Found { return list_start_apps(target); });
}

}  // namespace

std::optional<std::string> app_deep_link(std::string_view target) {
  const std::string normalized = names::normalize_text(target);
  for (const DeepLink& link : kDeepLinks) {
    const std::string words = link.second.empty() ? std::string(link.first) : fmt::format("{} {}", link.first, link.second);
    if (normalized == words) return std::string(link.uri);
  }
  return std::nullopt;
}

boost::asio::awaitable<runtime::Status> open_url(shell::App& app, std::string address, std::string label) {
  if (!app.open(address)) co_return runtime::fail(couldnt_open(label));
  co_await switch_to_app(label);
  co_return runtime::Status();
}

boost::asio::awaitable<runtime::Result<std::string>> open_target(shell::App& app, std::string target) {
  if (target.empty()) co_return runtime::fail(std::string("Say what to open, like \"open Notion\"."));

  if (std::optional<std::string> uri = app_deep_link(target)) {
    if (!app.open(*uri)) co_return runtime::fail(couldnt_open(target));
    co_return opened(capitalize_first(target));
  }

  auto [rest, had_site_word] = strip_site_words(target);
  std::optional<std::string> website = strip_browser_words(rest);
  if (!website && had_site_word) website = rest;
  if (website) {
    std::optional<std::string> address = website_url(*website);
    if (!address) address = known_site_url(*website);
    if (!address) address = web_search_url(fmt::format("{} official site", *website));
    if (auto done = co_await open_url(app, *address, *website); !done) co_return runtime::fail(done.take_error());
    co_return fmt::format("✓ Opened {} website", capitalize_first(*website));
  }

  if (std::optional<std::string> address = website_url(target)) {
    if (auto done = co_await open_url(app, *address, target); !done) co_return runtime::fail(done.take_error());
    co_return opened(without_https(*address));
  }

  if (std::optional<std::filesystem::path> folder = find_known_folder(target)) {
    if (!app.open(folder->string())) co_return runtime::fail(couldnt_open(target));
    co_return opened(file_name(*folder));
  }

  Found found = co_await find_installed_app(target);
  if (!found) co_return runtime::fail(found.take_error());
  const std::optional<std::string> known_site = known_site_url(target);
  if (*found && ((*found)->score >= kStrongAppScore || !known_site)) {
    if (auto started = launch_app((*found)->app.app_id); !started) co_return runtime::fail(started.take_error());
    co_return opened((*found)->app.name);
  }

  if (known_site) {
    if (auto done = co_await open_url(app, *known_site, target); !done) co_return runtime::fail(done.take_error());
    co_return opened(capitalize_first(target));
  }

  if (std::optional<platform::RecentFile> recent = find_recent_file(target)) {
    if (auto done = app.open(recent->target.string()); !done) co_return runtime::fail(done.take_error());
    co_return opened(recent->name);
  }

  if (names_a_document(target)) co_return runtime::fail(fmt::format("Couldn't find {}.", target));

  if (!app.open(web_search_url(target))) co_return runtime::fail(fmt::format("Couldn't find {}.", target));
  co_return fmt::format("✓ Opened {} on the web", capitalize_first(target));
}

}  // namespace tirnel::actions
