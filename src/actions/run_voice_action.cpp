#include "actions/run_voice_action.h"

#include <fmt/format.h>

#include <array>

#include "actions/action_services.h"
#include "actions/action_texts.h"
#include "actions/app_windows.h"
#include "actions/click_close.h"
#include "actions/email.h"
#include "actions/open_request.h"
#include "actions/open_target.h"
#include "actions/reminders.h"
#include "actions/send_to.h"
#include "paste/clipboard_paste.h"
#include "runtime/log.h"
#include "runtime/run_blocking.h"
#include "text/characters.h"
#include "text/lower_cased.h"
#include "text/text.h"

namespace tirnel::actions {
namespace {

constexpr std::array<std::string_view, 5> kSwitchPhrases = {"switch to", "go back to", "switch over to", "bring up",
                                                            "show me"};

boost::asio::awaitable<runtime::Result<std::string>> press_submit(shell::App& app, const VoiceAction& action,
                                                                  const std::string& button) {
  if (!text::trim(action.body).empty()) {
    runtime::Status pasted =
        co_await runtime::run_blocking([&action] { return paste::paste_with_keys(action.body, false); });
    if (!pasted) co_return runtime::fail(pasted.take_error());
    co_await runtime::sleep(submit_paste_pause);
  }
  co_return co_await click_or_close(app, fmt::format("click {}", button));
}

boost::asio::awaitable<runtime::Result<std::string>> run_task_action(shell::App& app, const VoiceAction& action) {
  if (!action.task) co_return runtime::fail(std::string("Couldn't start that."));
  const std::string_view body = text::trim(action.body);
  const std::string goal = body.empty() ? action.said : fmt::format("{}\n\nThe text to use: {}", action.said, body);
  const ActionServices& services = action_services(app);
  if (!services.run_task) co_return runtime::fail(std::string(cant_do_text));
  auto done = co_await services.run_task(goal, *action.task);
  if (!done) co_return runtime::fail(done.take_error());
  co_return fmt::format("✓ {}", *done);
}

boost::asio::awaitable<runtime::Result<std::string>> run_control_action(shell::App& app, const VoiceAction& action) {
  const std::string spoken(without_end_marks(action.said));
  const std::string lower = text::to_lower(spoken);
  for (std::string_view phrase : kSwitchPhrases) {
    if (begins_with_phrase(lower, phrase)) {
      co_return co_await run_switch_action(app, spoken);
    }
  }
  co_return co_await click_or_close(app, spoken);
}

boost::asio::awaitable<runtime::Result<std::string>> read_aloud(shell::App& app, VoiceAction action) {
  const ActionServices& services = action_services(app);
  if (!services.read_aloud) co_return runtime::fail(std::string(cant_do_text));
  co_return co_await services.read_aloud(std::move(action));
}

}  // namespace

boost::asio::awaitable<runtime::Result<std::string>> run_switch_action(shell::App& app, std::string request) {
  const std::string target = parse_open_request(request, open_verbs);
  if (bring_to_front(target)) co_return fmt::format("✓ Switched to {}", capitalize_first(target));
  co_return co_await open_target(app, target);
}

boost::asio::awaitable<runtime::Result<std::string>> run_voice_action(shell::App& app, VoiceAction action,
                                                                      std::string front_app) {
  runtime::log(fmt::format("action: {}", action.kind));
  if (action.kind != "remind") {
    if (std::optional<std::string> button = match_submit(action.said)) co_return co_await press_submit(app, action, *button);
  }
  const std::string& kind = action.kind;
  if (kind == "email") co_return co_await run_email_action(app, std::move(action), std::move(front_app));
  if (kind == "send_to") co_return co_await run_send_action(app, std::move(action));
  if (kind == "task") co_return co_await run_task_action(app, action);
  if (kind == "remind") co_return set_reminder(app, action);
  if (kind == "open") co_return co_await open_target(app, parse_open_request(action.said, open_verbs));
  if (kind == "read") co_return co_await read_aloud(app, std::move(action));
  if (kind == "control") co_return co_await run_control_action(app, action);
  co_return runtime::fail(std::string(cant_do_text));
}

}  // namespace tirnel::actions
