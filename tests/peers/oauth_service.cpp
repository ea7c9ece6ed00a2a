#include "peers/oauth_service.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "calendar/form_encoding.h"
#include "calendar/sign_in_codes.h"

namespace tirnel::peers {
namespace {

std::string query_of(const std::string& target) {
  const std::size_t mark = target.find('?');
  return mark == std::string::npos ? std::string() : target.substr(mark + 1);
}

}  // namespace

std::string unsigned_id_token(const std::string& payload) {
  return calendar::base64url_encode(R"({"alg":"none"})") + "." + calendar::base64url_encode(payload) + ".";
}

OAuthService::OAuthService(CloudService& service) : service_(service) {
  for (std::string provider : {"google", "microsoft"}) {
    service_.route("/" + provider + "/auth", [this](const CloudRequest& request) { return authorize(request); });
    service_.route("/" + provider + "/token",
                   [this, provider](const CloudRequest& request) { return exchange(provider, request); });
  }
  service_.route("/v1.0/me", [this](const CloudRequest&) {
    std::lock_guard lock(mutex_);
    return json_answer({{"mail", account_.mail ? nlohmann::json(*account_.mail) : nlohmann::json(nullptr)},
                             {"userPrincipalName", account_.user_principal_name}});
  });
}

std::string OAuthService::auth_url(const std::string& provider) const {
  return service_.base_address() + "/" + provider + "/auth";
}

std::string OAuthService::token_url(const std::string& provider) const {
  return service_.base_address() + "/" + provider + "/token";
}

void OAuthService::set_account(OAuthAccount account) {
  std::lock_guard lock(mutex_);
  account_ = std::move(account);
}

void OAuthService::set_consent(Consent consent) {
  std::lock_guard lock(mutex_);
  consent_ = consent;
}

std::size_t OAuthService::refreshes() const {
  std::lock_guard lock(mutex_);
  return refreshes_;
}

ServiceAnswer OAuthService::authorize(const CloudRequest& request) {
  auto query = calendar::form_decode(query_of(request.target));
  std::lock_guard lock(mutex_);
  const std::string provider = request.path().substr(1, request.path().find('/', 1) - 1);
  const std::string code = fmt::format("code-{}", codes_.size() + 1);
  std::string redirect;
  switch (consent_.way) {
    case Consent::Way::approve:
      codes_[code] = provider;
      redirect = calendar::form_encode({{"code", code}, {"state", query["state"]}});
      break;
    case Consent::Way::decline:
      redirect = calendar::form_encode({{"error", "access_denied"}, {"state", query["state"]}});
      break;
    case Consent::Way::foreign_state:
      codes_[code] = provider;
      redirect = calendar::form_encode({{"code", code}, {"state", "from-another-sign-in"}});
      break;
  }
  ServiceAnswer answer;
  answer.status = 302;
  answer.body.clear();
  answer.content_type = "text/html";
  answer.headers = {{"Location", query["redirect_uri"] + "/?" + redirect}};
  return answer;
}

ServiceAnswer OAuthService::exchange(const std::string& provider, const CloudRequest& request) {
  auto form = calendar::form_decode(request.body);
  std::lock_guard lock(mutex_);
  if (form["grant_type"] == "refresh_token") {
    ++refreshes_;
    return json_answer({{"access_token", fmt::format("access-refreshed-{}", refreshes_)}, {"expires_in", 3600},
                             {"token_type", "Bearer"}});
  }
  auto code = codes_.find(form["code"]);
  if (form["grant_type"] != "authorization_code" || code == codes_.end() || code->second != provider) {
    return json_answer({{"error", "invalid_grant"}}, 400);
  }
  codes_.erase(code);
  ++issued_;
  nlohmann::json tokens{{"access_token", fmt::format("access-{}", issued_)},
                        {"expires_in", 3600},
                        {"refresh_token", fmt::format("refresh-{}", issued_)},
                        {"token_type", "Bearer"}};
  if (provider == "google") tokens["id_token"] = unsigned_id_token(nlohmann::json{{"email", account_.email}}.dump());
  return json_answer(tokens);
}

}  // namespace tirnel::peers
