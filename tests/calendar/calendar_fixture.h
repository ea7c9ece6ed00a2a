#pragma once
// What the calendar tests share: the sign-in settings pointed at the local OAuth peer
// through their environment variables, an in-memory credential store, and the program's
// commands on an in-memory host whose opener hands sign-in pages to the test browser.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "calendar/connections.h"
#include "peers/cloud_service.h"
#include "peers/oauth_service.h"
#include "peers/test_browser.h"
#include "platform/credentials.h"
#include "platform_fake/fake_credential_store.h"
#include "runtime/log.h"
#include "settings/credentials.h"
#include "support/command_app.h"
#include "support/temp_dir.h"

namespace tirnel::calendar {

// Sets environment variables for the life of the object and restores them after.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(std::map<std::string, std::string> values) {
    for (const auto& [name, value] : values) {
      const char* before = std::getenv(name.c_str());
      saved_[name] = before ? std::optional<std::string>(before) : std::nullopt;
      setenv(name.c_str(), value.c_str(), 1);
    }
  }
  ScopedEnvironment(const std::string& name, const std::string& value)
      : ScopedEnvironment(std::map<std::string, std::string>{{name, value}}) {}
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

inline std::map<std::string, std::string> sign_in_settings(const peers::OAuthService& oauth) {
  return {{"TIRNEL_GOOGLE_CLIENT_ID", "google-client.apps"},
          {"TIRNEL_GOOGLE_CLIENT_SECRET", "google secret"},
          {"TIRNEL_GOOGLE_AUTH_URL", oauth.auth_url("google")},
          {"TIRNEL_GOOGLE_TOKEN_URL", oauth.token_url("google")},
          {"TIRNEL_GOOGLE_API_BASE", oauth.api_base()},
          {"TIRNEL_MICROSOFT_CLIENT_ID", "00000000-1111-2222-3333-444444444444"},
          {"TIRNEL_MICROSOFT_AUTH_URL", oauth.auth_url("microsoft")},
          {"TIRNEL_MICROSOFT_TOKEN_URL", oauth.token_url("microsoft")},
          {"TIRNEL_GRAPH_BASE", oauth.api_base()},
          {"TIRNEL_ICLOUD_ROOT", "https://caldav.example"}};
}

// The process's log, opened on first use in a folder of the test program's own.
inline std::filesystem::path log_file() {
  static testing::TempDir folder;
  [[maybe_unused]] static const bool opened = (runtime::open_log(folder.path()), true);
  return folder / "tirnel.log";
}

inline std::string logged() { return testing::read_file(log_file()); }

class CalendarTest : public ::testing::Test {
 protected:
  CalendarTest() : app_(false) {
    (void)log_file();
    app_.register_state(false, *http::Client::create());
    app_.host().on_open = [this](const std::string& url) { browser_.open(url); };
    for (const char* provider : {"google", "microsoft", "icloud"}) (void)disconnect(provider);
  }

  // The stored record of `provider` as text; empty when none.
  std::string stored(const std::string& provider) {
    return settings::read_credential("calendar:" + provider).value_or("");
  }

  testing::CommandAnswer call(const std::string& command, nlohmann::json args = nlohmann::json::object()) {
    auto answer = app_.call(command, std::move(args));
    return answer.value_or(testing::CommandAnswer{false, "no answer"});
  }

  platform_fake::FakeCredentialStore store_;
  platform::ScopedCredentialStore scoped_store_{store_};
  peers::CloudService service_;
  peers::OAuthService oauth_{service_};
  ScopedEnvironment environment_{sign_in_settings(oauth_)};
  peers::TestBrowser browser_;
  testing::CommandApp app_;
};

}  // namespace tirnel::calendar
