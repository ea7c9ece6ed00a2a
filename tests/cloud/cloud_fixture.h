#pragma once
// What every test of the cloud client stands on: an in-memory credential store, the local
// cloud peer as the API base, a client for it, no workspace selected and a known time zone.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "cloud/selected_workspace.h"
#include "cloud/sender.h"
#include "http/client.h"
#include "peers/cloud_service.h"
#include "platform/credentials.h"
#include "platform_fake/fake_credential_store.h"
#include "settings/credentials.h"

namespace tirnel::cloud {

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (previous_) {
      setenv(name_, previous_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

class CloudTest : public ::testing::Test {
 protected:
  explicit CloudTest(peers::CloudService::Transport transport = peers::CloudService::Transport::plain)
      : peer(transport), base("TIRNEL_API_BASE", peer.base_address()) {
    selected_workspace().store(0);
    auto made = http::Client::create({.trusted_certificates = peer.certificate()});
    EXPECT_TRUE(made.ok());
    client = *made;
  }
  ~CloudTest() override {
    selected_workspace().store(0);
    // Written only where a test shortened them: a request that the test's commands left
    // running on the pool may still read them.
    if (call_timeouts() != CallTimeouts{}) call_timeouts() = CallTimeouts{};
  }

  void sign_in(const std::string& token = "tok-1") { ASSERT_TRUE(settings::store_credential("session", token)); }
  std::optional<std::string> credential(const std::string& key) { return settings::read_credential(key); }

  platform_fake::FakeCredentialStore store;
  platform::ScopedCredentialStore installed{store};
  ScopedEnv zone{"TZ", "Europe/Berlin"};
  peers::CloudService peer;
  ScopedEnv base;
  std::shared_ptr<http::Client> client;
};

}  // namespace tirnel::cloud
