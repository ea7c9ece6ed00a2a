#pragma once
// Calendar tests against one real CalDAV server (radicale over TLS) per suite: iCloud's root
// points at it, its client is the shared one, and each case starts with no iCloud connection.

#include <string>
#include <vector>

#include "calendar_fixture.h"
#include "peers/radicale_server.h"

namespace tirnel::calendar {

// The Apple ID and app-specific password of the tests' iCloud account.
inline const peers::CalDavAccount dana{"dana@example.com", "abcd-efgh-ijkl-mnop"};

class RadicaleTest : public ::testing::Test {
 protected:
  // Starts the suite's server with these accounts, from a suite's SetUpTestSuite; false when
  // it did not come up (each case then fails with the reason).
  static bool start_server(std::vector<peers::CalDavAccount> accounts) {
    (void)log_file();
    server_ = new peers::RadicaleServer(std::move(accounts));
    return server_->running();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(server_->running()) << server_->problem();
    app_.register_state(false, std::const_pointer_cast<http::Client>(server_->client()));
    (void)disconnect("icloud");
  }

  // Radicale names a user's collections with the user name percent-encoded.
  static std::string calendar(const std::string& name) {
    return server_->base_address() + "/dana%40example.com/" + name + "/";
  }

  static inline peers::RadicaleServer* server_ = nullptr;
  platform_fake::FakeCredentialStore store_;
  platform::ScopedCredentialStore scoped_store_{store_};
  ScopedEnvironment root_{"TIRNEL_ICLOUD_ROOT", server_ ? server_->base_address() : ""};
  testing::CommandApp app_{false};
};

}  // namespace tirnel::calendar
