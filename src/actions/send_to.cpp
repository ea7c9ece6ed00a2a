#include "actions/send_to.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "actions/action_services.h"
#include "actions/action_texts.h"
#include "actions/app_windows.h"
#include "actions/open_request.h"
#include "actions/open_target.h"
#include "names/normalize_text.h"
#include "paste/clipboard_paste.h"
#include "runtime/run_blocking.h"
#include "text/characters.h"
#include "text/lower_cased.h"
#include "text/text.h"
#include "text/url_encode.h"
#include "text/utf8.h"

namespace tirnel::actions {
namespace {

constexpr std::array<std::string_view, 10> kConnectors = {" to my ", " in my ", " into my ", " on my ", " to ",
                                                          " in ",    " into ",  " on ",      " as a ", " as an "};
constexpr std::array<std::string_view, 12> kQuotingWords = {" saying ", " say ",   " says ",    " write ",
                                                            " writing ", " asking ", " ask ",    " tell ",
                                                            " telling ", " letting ", " with the text ", " that reads "};
constexpr std::array<std::string_view, 15> kPointingVerbs = {"dm",   "put",   "add",   "mail",  "send",
                                                             "post", "save",  "text",  "with",  "email",
                                                             "share", "paste", "about", "forward", "message"};
constexpr std::array<std::string_view, 3> kPointingObjects = {"it", "this", "that"};

constexpr std::string_view kLinearHost = "linear.app";
constexpr std::string_view kTodoistHost = "todoist.com";
constexpr std::string_view kPasteKeys = "Ctrl+V";

constexpr std::size_t kTitleEndWithin = 100;  // bytes
constexpr std::size_t kShortContent = 100;    // characters
constexpr std::size_t kLongTitle = 80;        // characters

struct TitledContent {
  std::string title;
  std::string description;
};

TitledContent title_and_description(std::string_view content) {
  const std::size_t end = content.find_first_of(".!?\n");
  if (end != std::string_view::npos && end < kTitleEndWithin) {
    return {std::string(text::trim(content.substr(0, end))), std::string(text::trim(content.substr(end + 1)))};
  }
  if (text::count_characters(content) <= kShortContent) return {std::string(content), {}};
  return {std::string(text::trim(text::first_characters(content, kLongTitle))), std::string(content)};
}

std::optional<std::string> task_link(std::string_view name, std::string_view content) {
  if (name.find("linear") != std::string_view::npos) {
    const TitledContent titled = title_and_description(content);
    return fmt::format("https://{}/new?title={}&description={}", kLinearHost, text::url_encode(titled.title),
                       text::url_encode(titled.description));
  }
  if (name.find("todoist") != std::string_view::npos) {
    return fmt::format("https://{}/add?content={}", kTodoistHost, text::url_encode(content));
  }
  return std::nullopt;
}

std::string service_name(std::string_view name) {
  for (std::string_view word : text::split_white_space(name)) {
    if (word == "todoist" || word == "linear") return capitalize_first(word);
  }
  return capitalize_first(name);
}

}  // namespace

SendRequest parse_send_request(const VoiceAction& action) {
  const text::LowerCased spoken(without_end_marks(action.said));
  std::size_t best = std::string::npos;
  std::string_view connector;
  for (std::string_view candidate : kConnectors) {
    const std::size_t found = spoken.lower().find(candidate);
    if (found < best) {
      best = found;
      connector = candidate;
    }
  }
  SendRequest request;
  std::string_view before;
  if (best == std::string::npos) {
    request.target = spoken.original();
  } else {
    before = spoken.before(best);
    request.target = std::string(text::trim(spoken.after(best + connector.size())));
  }
  if (const std::string_view body = text::trim(action.body); !body.empty()) {
    request.content = std::string(body);
    return request;
  }
  const std::size_t blank = before.find(' ');
  const std::string_view rest = blank == std::string_view::npos ? std::string_view() : text::trim(before.substr(blank + 1));
  const std::string lower = text::to_lower(rest);
  if (!is_one_of(lower, kPointingObjects)) request.content = capitalize_first(rest);
  return request;
}

bool refers_to_last_dictation(std::string_view said) {
  const std::string padded = fmt::format(" {} ", names::normalize_text(said));
  for (std::string_view quoting : kQuotingWords) {
    if (padded.find(quoting) != std::string::npos) return false;
  }
  const std::vector<std::string_view> words = text::split_white_space(padded);
  for (std::size_t at = 0; at + 1 < words.size(); ++at) {
    if (is_one_of(words[at], kPointingVerbs) && is_one_of(words[at + 1], kPointingObjects)) return true;
  }
  return padded.find(" what i said ") != std::string::npos || padded.find(" what i just said ") != std::string::npos;
}

boost::asio::awaitable<runtime::Result<std::string>> run_send_action(shell::App& app, VoiceAction action) {
  const SendRequest request = parse_send_request(action);
  if (request.content.empty()) co_return runtime::fail(std::string("Say what to send too."));
  const std::string name = names::normalize_text(request.target);
  if (std::optional<std::string> link = task_link(name, request.content)) {
    if (auto opened = app.open(*link); !opened) co_return runtime::fail(opened.take_error());
    co_return fmt::format("✓ Ready in {}. Check it and save", service_name(name));
  }
  runtime::Status copied =
      co_await runtime::run_blocking([&request] { return paste::set_clipboard_text(request.content); });
  if (!copied) co_return runtime::fail(copied.take_error());
  const std::string target_app = parse_open_request(request.target, {});
  const std::string without_app = fmt::format("✓ Copied. Paste it with {}", kPasteKeys);
  if (target_app.empty()) co_return without_app;
  const std::string with_app = fmt::format("✓ Copied. Paste it in {} with {}", capitalize_first(target_app), kPasteKeys);
  if (bring_to_front(target_app)) co_return with_app;
  auto opened = co_await open_target(app, target_app);
  co_return opened ? with_app : without_app;
}

}  // namespace tirnel::actions
