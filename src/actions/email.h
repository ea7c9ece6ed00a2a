#pragma once
// E-mail drafts by voice: "email John saying see you at 5" opens a draft to John in the
// user's mail client (Gmail or Outlook on the web, or the PC's mail program), or, for an
// action that carries a screen task, has the task write it.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "actions/voice_action.h"
#include "runtime/error.h"
#include "shell/app.h"

namespace tirnel::actions {

struct EmailRequest {
  std::string recipient;  // as spoken; may be empty
  std::string body;
  bool operator==(const EmailRequest&) const = default;
};

EmailRequest parse_email_request(const VoiceAction& action);

// The address that a spoken recipient names ("john at acme dot com"), or nothing.
std::optional<std::string> find_email_address(std::string_view recipient);

// "gmail", "outlook", "mail" or the user's own setting, from the setting `email_client`,
// the app in front (such as "chrome (gmail)") and the calendar connections, which are asked
// for only when the first two leave the choice open.
std::string choose_email_client(std::string_view setting, std::string_view front_app,
                                const std::function<nlohmann::json()>& calendar_status);
std::string email_client(shell::App& app, std::string_view front_app);

std::string compose_email_url(std::string_view client, std::string_view to, std::string_view body);

boost::asio::awaitable<runtime::Result<std::string>> run_email_action(shell::App& app, VoiceAction action,
                                                                      std::string front_app);

}  // namespace tirnel::actions
