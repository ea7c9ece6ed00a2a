// Runs against the session's real Secret Service (scripts/desktop-session starts an
// unlocked keyring). The key is one the application never uses, so a run on a real
// desktop leaves the user's own entries alone.

#include "platform_linux/secret_service_credential_store.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "settings/credentials.h"
#include "support/command_output.h"
#include "support/temp_dir.h"

namespace tirnel::platform_linux {
namespace {

using testing::some_file_contains;

constexpr const char* kKey = "desktop-test";
constexpr const char* kTarget = "desktop-test.Tirnel";
const std::string kValue = "token-\xF0\x9F\x8E\x99-7f3a9c";  // with a character outside the BMP

std::string utf16le(const std::string& ascii) {
  std::string bytes;
  for (char c : ascii) bytes += {c, '\0'};
  return bytes;
}

class SecretServiceTest : public ::testing::Test {
 protected:
  SecretServiceCredentialStore store;
  platform::ScopedCredentialStore installed{store};
  void TearDown() override { (void)settings::store_credential(kKey, ""); }
};

TEST_F(SecretServiceTest, StoresReadsReplacesAndDeletesASecret) {
  ASSERT_TRUE(settings::store_credential(kKey, kValue).ok());
  EXPECT_EQ(settings::read_credential(kKey), kValue);

  // The item is the keyring's own, visible to other clients by its target name.
  EXPECT_NE(testing::command_output(std::string("secret-tool search target ") + kTarget + " 2>&1")
                .find("label = desktop-test.Tirnel"),
            std::string::npos);

  ASSERT_TRUE(settings::store_credential(kKey, "second").ok());
  EXPECT_EQ(settings::read_credential(kKey), "second");
  EXPECT_EQ(testing::command_output(std::string("secret-tool search --all target ") + kTarget +
                                    " 2>&1 | grep -c '^label'"),
            "1\n");

  ASSERT_TRUE(settings::store_credential(kKey, "").ok());
  EXPECT_EQ(settings::read_credential(kKey), std::nullopt);
  EXPECT_TRUE(store.remove(kTarget).ok()) << "removing what is not there succeeds";
}

TEST_F(SecretServiceTest, NeverWritesTheSecretToAFileInTheClear) {
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  ASSERT_TRUE(settings::store_credential(kKey, "plain-secret-4471").ok());
  EXPECT_FALSE(some_file_contains(home, "plain-secret-4471"));
  EXPECT_FALSE(some_file_contains(home, utf16le("plain-secret-4471")));
}

TEST(SecretServiceAbsent, StoringFailsWithASentenceAndReadingFindsNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A fresh process, so that no connection to the real bus is cached yet.
  EXPECT_EXIT(
      {
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
        SecretServiceCredentialStore absent;
        platform::ScopedCredentialStore installed(absent);
        auto status = settings::store_credential(kKey, "abc");
        bool refused = !status.ok() && status.error().rfind("Couldn't save desktop-test.Tirnel", 0) == 0 &&
                       status.error().find("abc") == std::string::npos;
        bool nothing = !settings::read_credential(kKey).has_value();
        std::_Exit(refused && nothing ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), ".*");
}

}  // namespace
}  // namespace tirnel::platform_linux
