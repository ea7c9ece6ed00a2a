#pragma once
// The calendar providers' sign-in side on a local CloudService: the authorisation page and
// the token endpoint of Google and of Microsoft, and Graph's "/v1.0/me". The page approves
// at once and redirects to the request's redirect_uri with a fresh code and the request's
// state; the token endpoint exchanges a code it gave for tokens and a refresh token for a new
// access token. Tests change the account or the consent, or script any path's answer on the
// CloudService itself, which goes before these routes.

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "peers/cloud_service.h"

namespace tirnel::peers {

struct OAuthAccount {
  std::string email = "dana@example.com";
  // Graph's `mail` for Microsoft; null when none.
  std::optional<std::string> mail = "dana@example.com";
  std::string user_principal_name = "dana@contoso.example";
};

// What the sign-in page redirects with.
struct Consent {
  enum class Way { approve, decline, foreign_state };
  Way way = Way::approve;
};

class OAuthService {
 public:
  // Installs the routes under "/google/", "/microsoft/" and "/v1.0/me" on `service`.
  explicit OAuthService(CloudService& service);

  std::string auth_url(const std::string& provider) const;
  std::string token_url(const std::string& provider) const;
  // Graph's host, and the address standing in for Google's API host.
  std::string api_base() const { return service_.base_address(); }

  void set_account(OAuthAccount account);
  void set_consent(Consent consent);

  // Refresh grants answered so far.
  std::size_t refreshes() const;

 private:
  ServiceAnswer authorize(const CloudRequest& request);
  ServiceAnswer exchange(const std::string& provider, const CloudRequest& request);

  CloudService& service_;
  mutable std::mutex mutex_;
  OAuthAccount account_;
  Consent consent_;
  std::map<std::string, std::string> codes_;  // code -> provider
  std::size_t issued_ = 0;
  std::size_t refreshes_ = 0;
};

// An ID token as Google's token endpoint gives it, with `payload` as its claims (unsigned).
std::string unsigned_id_token(const std::string& payload);

}  // namespace tirnel::peers
