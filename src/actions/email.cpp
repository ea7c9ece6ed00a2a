#include "actions/email.h"

#include <fmt/format.h>

#include <array>

#include "actions/action_services.h"
#include "actions/action_texts.h"
#include "state/app_state.h"
#include "text/characters.h"
#include "text/lower_cased.h"
#include "text/text.h"
#include "text/url_encode.h"

namespace tirnel::actions {
namespace {

constexpr std::array<std::string_view, 7> kBodySeparators = {
    " that ", " saying ", " and say ", " and tell them ", " and tell him ", " and tell her ", ": "};
constexpr std::array<std::string_view, 12> kRecipientTriggers = {
    "draft an email to", "write an email to", "send an email to", "email this to", "email it to", "send this to",
    "send it to",        "mail this to",      "email",            "mail",          "send",        "message"};
constexpr std::array<std::string_view, 6> kRecipientFillers = {" as an email", " by email",  " an email",
                                                               " with this",   " about this", " please"};
constexpr std::array<std::string_view, 8> kBrowsers = {"chrome", "msedge", "firefox", "brave",
                                                       "arc",    "opera",  "vivaldi", "safari"};

constexpr std::string_view kGmailHost = "mail.google.com";
constexpr std::string_view kOutlookHost = "outlook.office.com";
constexpr std::string_view kOutlookDomain = "outlook.com";

bool is_connected(const nlohmann::json& status, const char* provider) {
  if (!status.is_object()) return false;
  const auto entry = status.find(provider);
  if (entry == status.end() || !entry->is_object()) return false;
  const auto connected = entry->find("connected");
  return connected != entry->end() && *connected == true;
}

bool names_mail_app(std::string_view lower_app) {
  return lower_app.find("(gmail)") != std::string_view::npos || lower_app.find("(mail)") != std::string_view::npos ||
         lower_app.find("(outlook)") != std::string_view::npos || lower_app.starts_with("olk") ||
         lower_app.starts_with("outlook");
}

std::string place_text(shell::App& app, std::string_view front_app) {
  if (names_mail_app(text::to_lower(front_app))) return "In the email app in front";
  const std::string client = email_client(app, front_app);
  if (client == "gmail") return "In Gmail";
  if (client == "outlook") {
    return fmt::format("In Outlook ({} in the browser, or the Outlook app if it's open)", kOutlookDomain);
  }
  return "In the user's email app";
}

}  // namespace

EmailRequest parse_email_request(const VoiceAction& action) {
  const std::string spoken(without_end_marks(action.said));
  const text::LowerCased lowered(spoken);
  EmailRequest request;
  std::string recipient_part = spoken;
  if (const std::string_view body = text::trim(action.body); !body.empty()) {
    request.body = std::string(body);
    if (const std::size_t to = lowered.lower().find(" to "); to != std::string::npos) {
      recipient_part = std::string(lowered.after(to + 4));
    }
  } else {
    for (std::string_view separator : kBodySeparators) {
      const std::size_t found = lowered.lower().find(separator);
      if (found == std::string::npos) continue;
      request.body = capitalize_first(lowered.after(found + separator.size()));
      // A separator that opens the text leaves the recipient part the whole text.
      if (found > 0) recipient_part = std::string(lowered.before(found));
      break;
    }
  }
  const text::LowerCased part(recipient_part);
  std::string recipient = recipient_part;
  for (std::string_view trigger : kRecipientTriggers) {
    const std::string& lower = part.lower();
    if (begins_with_phrase(lower, trigger)) {
      recipient = std::string(text::trim(part.after(trigger.size() + 1)));
      break;
    }
  }
  for (std::string_view filler : kRecipientFillers) {
    const text::LowerCased cut(recipient);
    if (const std::size_t found = cut.lower().find(filler); found != std::string::npos) {
      recipient = std::string(cut.before(found));
    }
  }
  request.recipient = std::string(text::trim(recipient));
  return request;
}

std::optional<std::string> find_email_address(std::string_view recipient) {
  std::string address = text::to_lower(text::trim(recipient));
  address = text::replace_all(text::replace_all(address, " dot ", "."), " at ", "@");
  while (address.ends_with('.')) address.pop_back();
  const std::size_t at = address.find('@');
  if (at == std::string::npos || address.find('@', at + 1) != std::string::npos) return std::nullopt;
  if (address.find(' ') != std::string::npos) return std::nullopt;
  const std::string_view domain = std::string_view(address).substr(at + 1);
  if (domain.find('.') == std::string_view::npos || domain.ends_with('.')) return std::nullopt;
  return address;
}

std::string choose_email_client(std::string_view setting, std::string_view front_app,
                                const std::function<nlohmann::json()>& calendar_status) {
  if (!setting.empty() && setting != "auto") return std::string(setting);
  const std::string app = text::to_lower(front_app);
  if (app.find("(gmail)") != std::string::npos || app.find("(mail)") != std::string::npos) return "gmail";
  if (app.find("(outlook)") != std::string::npos || app.starts_with("olk") || app.starts_with("outlook")) {
    return "outlook";
  }
  const nlohmann::json status = calendar_status ? calendar_status() : nlohmann::json();
  if (is_connected(status, "google")) return "gmail";
  if (is_connected(status, "microsoft")) return "outlook";
  for (std::string_view browser : kBrowsers) {
    if (app.starts_with(browser)) return "gmail";
  }
  return "mail";
}

std::string email_client(shell::App& app, std::string_view front_app) {
  const std::shared_ptr<state::AppState> state = app.state<state::AppState>();
  const std::string setting = state ? state->settings.lock()->email_client : std::string("auto");
  return choose_email_client(setting, front_app, action_services(app).calendar_status);
}

std::string compose_email_url(std::string_view client, std::string_view to, std::string_view body) {
  if (client == "outlook") {
    return fmt::format("https://{}/mail/deeplink/compose?to={}&body={}", kOutlookHost, text::url_encode(to),
                       text::url_encode(body));
  }
  if (client == "gmail") {
    return fmt::format("https://{}/mail/?view=cm&fs=1&to={}&body={}", kGmailHost, text::url_encode(to),
                       text::url_encode(body));
  }
  const std::string crlf = text::replace_all(text::replace_all(body, "\r\n", "\n"), "\n", "\r\n");
  return fmt::format("mailto:{}?body={}", text::url_encode(to), text::url_encode(crlf));
}

boost::asio::awaitable<runtime::Result<std::string>> run_email_action(shell::App& app, VoiceAction action,
                                                                      std::string front_app) {
  const EmailRequest request = parse_email_request(action);
  if (action.task) {
    const std::optional<std::string> address = find_email_address(request.recipient);
    const std::string address_part = address ? fmt::format(" (their address: {})", *address) : std::string();
    const std::string_view body = text::trim(action.body);
    const std::string text_part = body.empty() ? std::string() : fmt::format("\n\nThe text to use: {}", body);
    const std::string goal =
        fmt::format("{}: {}{}{}", place_text(app, front_app), text::trim(action.said), address_part, text_part);
    const ActionServices& services = action_services(app);
    if (!services.run_task) co_return runtime::fail(std::string(cant_do_text));
    auto done = co_await services.run_task(goal, *action.task);
    if (!done) co_return runtime::fail(done.take_error());
    co_return fmt::format("✓ {}", *done);
  }
  const std::optional<std::string> address = find_email_address(request.recipient);
  const std::string client = email_client(app, front_app);
  if (!app.open(compose_email_url(client, address.value_or(""), request.body))) {
    co_return runtime::fail(std::string("Couldn't open your email."));
  }
  if (address) co_return fmt::format("✓ Email to {} ready to send", *address);
  if (!request.recipient.empty()) co_return fmt::format("✓ Email ready. Add {}'s address", capitalize_first(request.recipient));
  co_return std::string("✓ Email ready to send");
}

}  // namespace tirnel::actions
