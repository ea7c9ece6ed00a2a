#include "task/step_runner.h"

#include <chrono>
#include <exception>
#include <string>

#include <fmt/format.h>

#include "actions/app_windows.h"
#include "actions/open_request.h"
#include "actions/open_target.h"
#include "paste/clipboard_paste.h"
#include "paste/foreground.h"
#include "paste/keys.h"
#include "platform/key_codes.h"
#include "runtime/async_runtime.h"
#include "runtime/clock.h"
#include "runtime/run_blocking.h"
#include "screen/workers.h"
#include "task/key_names.h"
#include "task/step_texts.h"
#include "task/window_checks.h"

namespace tirnel::task {
namespace {

using namespace std::chrono_literals;
using boost::asio::awaitable;
using runtime::Status;

bool replace_mode(const screen::ScreenItem& item) { return item.role == "text field" && item.value.has_value(); }

awaitable<Status> put_text(std::string text, bool replace) {
  co_return co_await runtime::run_blocking([text = std::move(text), replace]() -> Status {
    return replace ? paste_replacing(text) : paste::paste_with_keys(text, false);
  });
}

awaitable<Status> focus(const screen::ScreenItem& item) {
  co_return co_await runtime::run_blocking([item]() { return screen::run_focus_field(item); });
}

// Up to 6 seconds for another app to come in front with a page that is not blank.
awaitable<void> wait_for_new_window(const std::string& app_before) {
  const auto started = runtime::clock().steady_now();
  for (;;) {
    if (std::chrono::duration_cast<std::chrono::seconds>(runtime::clock().steady_now() - started).count() > 5) co_return;
    const bool arrived = co_await runtime::async_runtime().blocking([&app_before] {
      return paste::foreground_app_name() != app_before && !is_blank_page(paste::foreground_window_title());
    });
    if (arrived) co_return;
    co_await runtime::sleep(250ms);
  }
}

// The named app's window brought forward unless it is in front already.
awaitable<void> bring_target_forward(const std::string& what) {
  const bool in_front = co_await runtime::async_runtime().blocking([&what] { return is_target_in_front(what); });
  if (in_front) co_return;
  co_await runtime::async_runtime().blocking([&what] { return actions::bring_to_front(what); });
  co_await runtime::sleep(400ms);
}

awaitable<std::string> app_in_front() {
  co_return co_await runtime::async_runtime().blocking([] { return paste::foreground_app_name(); });
}

awaitable<Status> open_link(shell::App& app, const Step& step) {
  const std::string url = step.url.value_or("");
  const std::string scheme = step.scheme.value_or("");
  const bool web = url.starts_with("https://");
  if (!web) {
    if (scheme.empty() || !url.starts_with(fmt::format("{}:", scheme))) co_return runtime::fail("That shortcut isn't usable.");
    const bool handled = co_await runtime::async_runtime().blocking([&scheme] { return app_for_scheme(scheme); });
    if (!handled) co_return runtime::fail(fmt::format("No app here opens {}: links, so do it another way.", scheme));
  }
  const std::string before = co_await app_in_front();
  if (!app.open(url)) co_return runtime::fail("Couldn't open that shortcut.");
  co_await wait_for_new_window(before);
  const std::string what = step.what.value_or("");
  if (web) {
    co_await actions::switch_to_app(what);
  } else if (!what.empty()) {
    co_await bring_target_forward(what);
  }
  co_return Status{};
}

awaitable<Status> open_what(shell::App& app, const Step& step) {
  const std::string what = step.what.value_or("");
  const std::string before = co_await app_in_front();
  runtime::Result<std::string> opened =
      co_await actions::open_target(app, actions::parse_open_request(what, actions::open_verbs));
  if (!opened) co_return runtime::fail(opened.error());
  co_await wait_for_new_window(before);
  co_await bring_target_forward(what);
  co_return Status{};
}

awaitable<Status> fill(const Step& step, const screen::ScreenSnapshot& snapshot) {
  if (!step.fields) co_return Status{};
  for (const Field& field : *step.fields) {
    const screen::ScreenItem* item = find_item(snapshot, field.item);
    if (!item) co_return runtime::fail("That field isn't on screen.");
    if (Status focused = co_await focus(*item); !focused) co_return focused;
    co_await runtime::sleep(150ms);
    if (Status put = co_await put_text(field.text, replace_mode(*item)); !put) co_return put;
    co_await runtime::sleep(150ms);
  }
  co_return Status{};
}

awaitable<Status> type_text(const Step& step, const screen::ScreenSnapshot& snapshot) {
  const screen::ScreenItem* item = find_item(snapshot, step.item);
  bool replace = false;
  if (item) {
    if (Status focused = co_await focus(*item); !focused) co_return focused;
    co_await runtime::sleep(150ms);
    replace = replace_mode(*item);
  }
  co_return co_await put_text(step.text.value_or(""), replace);
}

awaitable<Status> press(const Step& step) {
  std::optional<std::vector<std::uint16_t>> combo = key_combo(step.keys.value_or(""));
  if (!combo) co_return runtime::fail("Unknown keys.");
  const std::vector<std::uint32_t> keys(combo->begin(), combo->end());
  co_return co_await runtime::run_blocking([keys] { return paste::press_chord_when_released(keys); });
}

awaitable<Status> click(const Step& step, const screen::ScreenSnapshot& snapshot) {
  const screen::ScreenItem* item = find_item(snapshot, step.item);
  if (!item) co_return runtime::fail("That's not on screen.");
  co_return co_await runtime::run_blocking([item = *item]() { return screen::run_click_element(item); });
}

}  // namespace

awaitable<runtime::Result<runtime::Result<screen::ScreenSnapshot>>> snapshot_on_worker() {
  try {
    co_return co_await runtime::async_runtime().blocking([] { return screen::run_snapshot(); });
  } catch (const std::exception& error) {
    co_return runtime::fail(error.what());
  }
}

Status paste_replacing(std::string_view text, const std::function<Status()>& still_in_field, ClipboardText use) {
  // Once the quit has begun, no more keys.
  const auto check = [&still_in_field] {
    if (paste::lending_stopped()) return Status(runtime::fail(paste::quitting_sentence));
    return still_in_field ? still_in_field() : Status();
  };
  if (Status here = check(); !here) return here;
  paste::wait_for_modifiers(paste::lending_stopped);
  if (Status here = check(); !here) return here;
  if (Status sent = paste::send_keys(paste::ctrl('A')); !sent) return sent;
  Status set = use == ClipboardText::lent ? paste::lend_clipboard_for(text) : paste::set_clipboard_text(text);
  if (!set) return set;
  runtime::clock().sleep_for(30ms);
  if (Status here = check(); !here) return here;
  if (Status sent = paste::send_keys(paste::ctrl('V')); !sent) return sent;
  runtime::clock().sleep_for(60ms);
  return {};
}

awaitable<Status> run_step(shell::App& app, const Step& step, const screen::ScreenSnapshot& snapshot) {
  if (step.do_ == "link") co_return co_await open_link(app, step);
  if (step.do_ == "open") co_return co_await open_what(app, step);
  if (step.do_ == "fill") co_return co_await fill(step, snapshot);
  if (step.do_ == "type") co_return co_await type_text(step, snapshot);
  if (step.do_ == "keys") co_return co_await press(step);
  if (step.do_ == "click") co_return co_await click(step, snapshot);
  if (step.do_ == "wait") {
    co_await runtime::sleep(1200ms);
    co_return Status{};
  }
  co_return runtime::fail("Can't do that here yet.");
}

}  // namespace tirnel::task
