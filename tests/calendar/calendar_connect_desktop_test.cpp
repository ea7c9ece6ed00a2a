// Connecting Google on the desktop's own services: the command goes through the program's
// command bridge, the sign-in page opens in the user's default browser through the desktop
// opener (a browser program registered for web links in a data folder of the test's own,
// which follows the page's redirects with curl), and the connection lands in the session's
// keyring. The sign-in and token services are the local OAuth peer.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>

#include "calendar/connections.h"
#include "peers/cloud_service.h"
#include "peers/oauth_service.h"
#include "platform_linux/desktop_dialogs.h"
#include "platform_linux/secret_service_credential_store.h"
#include "runtime/log.h"
#include "settings/credentials.h"
#include "support/command_app.h"
#include "support/default_browser.h"
#include "support/eventually.h"
#include "support/temp_dir.h"
#include "support/user_folders.h"

namespace tirnel::calendar {
namespace {

namespace fs = std::filesystem;
using testing::DefaultBrowser;
using testing::read_file;
using testing::some_file_contains;
using testing::user_folders;

TEST(CalendarConnectDesktop, GoogleConnectsThroughTheDefaultBrowserIntoTheKeyring) {
  const DefaultBrowser browser{user_folders().path()};
  browser.install(user_folders().path() / "data", user_folders().path() / "config");
  platform_linux::SecretServiceCredentialStore keyring;
  platform::ScopedCredentialStore installed(keyring);
  peers::CloudService service;
  peers::OAuthService oauth(service);
  const std::string refresh_token = "refresh-1";
  for (auto [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"TIRNEL_GOOGLE_CLIENT_ID", "desktop-client.apps"},
           {"TIRNEL_GOOGLE_AUTH_URL", oauth.auth_url("google")},
           {"TIRNEL_GOOGLE_TOKEN_URL", oauth.token_url("google")},
           {"TIRNEL_GOOGLE_API_BASE", oauth.api_base()}}) {
    setenv(name.c_str(), value.c_str(), 1);
  }
  testing::CommandApp app(false);
  app.register_state(false, *http::Client::create());
  runtime::open_log(app.data());
  app.host().on_open = [](const std::string& url) { ASSERT_TRUE(platform_linux::open_with_default_program(url)); };
  (void)disconnect("google");

  auto connected = app.call("calendar_connect", {{"provider", "google"}});
  ASSERT_TRUE(connected) << "no answer";
  ASSERT_TRUE(connected->resolved) << connected->value;
  ASSERT_TRUE(testing::eventually([&] { return fs::exists(browser.page()); })) << browser.errors();
  EXPECT_NE(read_file(browser.page()).find("You're connected."), std::string::npos) << read_file(browser.page());

  auto status = app.call("calendar_status");
  ASSERT_TRUE(status && status->resolved);
  EXPECT_EQ(status->value["google"],
            nlohmann::json({{"available", true}, {"connected", true}, {"write", true}, {"email", "dana@example.com"}}));

  // Read back from the keyring itself, by a store of its own.
  platform_linux::SecretServiceCredentialStore reader;
  platform::ScopedCredentialStore reading(reader);
  const nlohmann::json stored = nlohmann::json::parse(settings::read_credential("calendar:google").value_or("null"));
  EXPECT_EQ(stored["refresh_token"], refresh_token);
  EXPECT_NE(read_file(app.data() / "tirnel.log").find("calendar: google connected"), std::string::npos);
  EXPECT_FALSE(some_file_contains(app.data(), refresh_token));
  EXPECT_FALSE(some_file_contains(getenv("HOME"), refresh_token));
  EXPECT_FALSE(some_file_contains(user_folders().path(), refresh_token));
  (void)disconnect("google");
}

}  // namespace
}  // namespace tirnel::calendar
