#include "actions/click_close.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <functional>
#include <initializer_list>

#include "actions/action_services.h"
#include "actions/action_texts.h"
#include "actions/app_windows.h"
#include "actions/open_request.h"
#include "names/normalize_text.h"
#include "paste/keys.h"
#include "platform/key_codes.h"
#include "runtime/run_blocking.h"
#include "text/characters.h"
#include "text/lower_cased.h"
#include "text/text.h"

namespace tirnel::actions {
namespace {

using namespace std::chrono_literals;

constexpr std::array<std::string_view, 3> kCloseVerbs = {"close", "quit", "exit"};
constexpr std::array<std::string_view, 10> kClickVerbs = {"click on", "click",  "press on", "press", "hit",
                                                          "tap on",   "tap",    "select",   "choose", "push"};
constexpr std::array<std::string_view, 6> kControlKinds = {" button", " link", " tab", " option", " icon", " menu"};
constexpr std::array<std::string_view, 8> kFrontWindowTargets = {"",     "it",       "app",        "this",
                                                                 "window", "this app", "the window", "this window"};
constexpr std::array<std::string_view, 4> kCurrentTabNames = {"", "this", "current", "this current"};

struct KeyRow {
  std::initializer_list<std::string_view> phrases;
  std::initializer_list<std::uint32_t> chord;
  std::string_view label;
};

constexpr std::uint32_t kShift = platform::vk::shift, kCtrl = platform::vk::control, kAlt = platform::vk::alt;

const std::array<KeyRow, 15>& key_rows() {
  static const std::array<KeyRow, 15> rows = {{
      {{"scroll down", "page down", "scroll down a bit"}, {0x22}, "Scrolled down"},
      {{"scroll up", "page up", "scroll up a bit"}, {0x21}, "Scrolled up"},
      {{"scroll to the top", "go to the top", "top of the page"}, {kCtrl, 0x24}, "Top"},
      {{"scroll to the bottom", "go to the bottom", "bottom of the page"}, {kCtrl, 0x23}, "Bottom"},
      {{"press enter", "hit enter", "enter", "press return", "hit return"}, {0x0D}, "Enter"},
      {{"next field", "press tab", "hit tab", "tab"}, {0x09}, "Next field"},
      {{"previous field", "last field", "shift tab"}, {kShift, 0x09}, "Previous field"},
      {{"press escape", "hit escape", "escape", "cancel that"}, {0x1B}, "Escape"},
      {{"go back", "back", "go back a page", "previous page"}, {kAlt, 0x25}, "Back"},
      {{"go forward", "forward", "next page"}, {kAlt, 0x27}, "Forward"},
      {{"refresh", "reload", "refresh the page", "reload the page", "refresh this page"}, {0x74}, "Refreshed"},
      {{"new tab", "open a new tab", "open new tab"}, {kCtrl, 0x54}, "New tab"},
      {{"close tab", "close this tab", "close the tab"}, {kCtrl, 0x57}, "Closed the tab"},
      {{"undo", "undo that"}, {kCtrl, 0x5A}, "Undone"},
      {{"select all"}, {kCtrl, 0x41}, "Selected all"},
  }};
  return rows;
}

const std::vector<std::uint32_t> kCloseTabChord = {kCtrl, 0x57};

bool takes_close_route(std::string_view lower) {
  for (std::string_view verb : kCloseVerbs) {
    if (lower == verb || begins_with_phrase(lower, verb)) {
      return true;
    }
  }
  return false;
}

boost::asio::awaitable<runtime::Status> press(std::vector<std::uint32_t> chord) {
  return runtime::run_blocking([chord = std::move(chord)] { return paste::press_chord_when_released(chord); });
}

boost::asio::awaitable<runtime::Status> click(shell::App& app, std::string name) {
  std::function<runtime::Status(const std::string&)> click_by_name = action_services(app).click_by_name;
  if (!click_by_name) click_by_name = [](const std::string&) { return runtime::Status(runtime::fail(std::string(cant_do_text))); };
  return runtime::run_blocking(
      [click_by_name = std::move(click_by_name), name = std::move(name)] { return click_by_name(name); });
}

boost::asio::awaitable<runtime::Result<std::string>> click_named(shell::App& app, std::string name) {
  if (name.empty()) co_return runtime::fail(std::string("Say what to click, like \"click Post\"."));
  if (auto clicked = co_await click(app, name); !clicked) co_return runtime::fail(clicked.take_error());
  co_return fmt::format("✓ Clicked {}", name);
}

std::string_view drop_all_prefix(std::string_view text, std::string_view prefix) {
  while (text.starts_with(prefix)) text.remove_prefix(prefix.size());
  return text;
}

std::string_view drop_all_suffix(std::string_view text, std::string_view suffix) {
  while (text.ends_with(suffix)) text.remove_suffix(suffix.size());
  return text;
}

boost::asio::awaitable<runtime::Result<std::string>> close_tab(shell::App& app, std::string_view normalized) {
  std::string_view name = text::trim(drop_all_prefix(drop_all_suffix(normalized, "tab"), "tab"));
  name = drop_all_prefix(name, "the ");
  const std::string tab(name);
  if (is_one_of(tab, kCurrentTabNames)) {
    if (auto pressed = co_await press(kCloseTabChord); !pressed) co_return runtime::fail(pressed.take_error());
    if (tab.empty() || tab == "this") co_return std::string("✓ Closed the tab");
    co_return fmt::format("✓ Closed the {} tab", capitalize_first(tab));
  }
  if (auto clicked = co_await click(app, tab); !clicked) co_return runtime::fail(clicked.take_error());
  co_await runtime::sleep(300ms);
  if (auto pressed = co_await press(kCloseTabChord); !pressed) co_return runtime::fail(pressed.take_error());
  co_return fmt::format("✓ Closed the {} tab", capitalize_first(tab));
}

boost::asio::awaitable<runtime::Result<std::string>> close(shell::App& app, std::string request) {
  const std::string target = parse_open_request(request, kCloseVerbs);
  const std::string normalized = names::normalize_text(target);
  if (normalized == "tab" || normalized.ends_with(" tab") || normalized.starts_with("tab ")) {
    co_return co_await close_tab(app, normalized);
  }
  const bool front_window = is_one_of(normalized, kFrontWindowTargets);
  const bool closed = close_foreground_window(front_window ? std::nullopt : std::optional<std::string>(target));
  if (!closed) co_return runtime::fail(fmt::format("{} isn't open.", capitalize_first(target)));
  if (front_window) co_return std::string("✓ Closed");
  co_return fmt::format("✓ Closed {}", capitalize_first(target));
}

}  // namespace

std::optional<KeyPhrase> match_key_phrase(std::string_view request) {
  const std::string normalized = names::normalize_text(request);
  for (const KeyRow& row : key_rows()) {
    if (std::ranges::find(row.phrases, normalized) != row.phrases.end()) {
      return KeyPhrase{std::vector<std::uint32_t>(row.chord), std::string(row.label)};
    }
  }
  return std::nullopt;
}

std::string click_target(std::string_view request) {
  std::string name = parse_open_request(request, kClickVerbs);
  for (std::string_view kind : kControlKinds) {
    const text::LowerCased lowered(name);
    if (lowered.ends_with(kind)) name = std::string(lowered.without_suffix(kind.size()));
  }
  return std::string(text::trim(name));
}

boost::asio::awaitable<runtime::Result<std::string>> click_or_close(shell::App& app, std::string request) {
  if (takes_close_route(text::to_lower(request))) co_return co_await close(app, std::move(request));
  if (std::optional<KeyPhrase> phrase = match_key_phrase(request)) {
    if (auto pressed = co_await press(phrase->chord); !pressed) co_return runtime::fail(pressed.take_error());
    co_return fmt::format("✓ {}", phrase->label);
  }
  if (std::optional<std::string> button = match_submit(request)) co_return co_await click_named(app, *button);
  co_return co_await click_named(app, click_target(request));
}

}  // namespace tirnel::actions
