#include "settings/credentials.h"

#include <gtest/gtest.h>

#include "platform_fake/fake_credential_store.h"

namespace tirnel::settings {
namespace {

using platform_fake::FakeCredentialStore;
using platform::GenericCredential;
using platform::SecretBytes;

class CredentialsTest : public ::testing::Test {
 protected:
  FakeCredentialStore store;
  platform::ScopedCredentialStore installed{store};

  void plant(const std::string& target, SecretBytes blob) {
    store.put(GenericCredential{target, "device", "another program", std::move(blob)});
  }
};

const std::string kOutsideBmp = "\xF0\x9F\x8E\x99";  // U+1F399, one surrogate pair

TEST_F(CredentialsTest, StoresAGenericEntryNamedAfterTheKeyAndService) {
  ASSERT_TRUE(store_credential("session", "abc").ok());
  auto entry = store.entry("session.Tirnel");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->user_name, "session");
  EXPECT_FALSE(entry->comment.empty());
  EXPECT_EQ(entry->blob, (SecretBytes{'a', 0, 'b', 0, 'c', 0}));
  EXPECT_EQ(store.size(), 1u);
  EXPECT_EQ(read_credential("session"), "abc");
}

TEST_F(CredentialsTest, NamesCalendarEntriesWithTheProvider) {
  ASSERT_TRUE(store_credential("calendar:google", R"({"refresh":"r"})").ok());
  EXPECT_TRUE(store.entry("calendar:google.Tirnel").has_value());
  EXPECT_EQ(read_credential("calendar:google"), R"({"refresh":"r"})");
}

TEST_F(CredentialsTest, ANewValueReplacesTheOldOne) {
  ASSERT_TRUE(store_credential("workspace", "17").ok());
  ASSERT_TRUE(store_credential("workspace", "4").ok());
  EXPECT_EQ(read_credential("workspace"), "4");
  EXPECT_EQ(store.size(), 1u);
}

TEST_F(CredentialsTest, TheEmptyValueDeletesAndAlwaysSucceeds) {
  ASSERT_TRUE(store_credential("workspace", "17").ok());
  ASSERT_TRUE(store_credential("workspace", "").ok());
  EXPECT_EQ(read_credential("workspace"), std::nullopt);
  EXPECT_EQ(store.size(), 0u);

  EXPECT_TRUE(store_credential("never-stored", "").ok());
  store.set_available(false);
  EXPECT_TRUE(store_credential("session", "").ok());
}

TEST_F(CredentialsTest, ValuesUpTo1280CodeUnitsAreStoredAndLongerOnesRefused) {
  struct Case {
    const char* what;
    std::string value;
    bool stored;
  };
  const Case cases[] = {
      {"1,280 units", std::string(1280, 'a'), true},
      {"1,281 units", std::string(1281, 'a'), false},
      {"a surrogate pair ending at unit 1,280", std::string(1278, 'a') + kOutsideBmp, true},
      {"a surrogate pair ending at unit 1,281", std::string(1279, 'a') + kOutsideBmp, false},
      {"1,280 three-byte characters", [] {
         std::string text;
         for (int i = 0; i < 1280; ++i) text += "\xE2\x82\xAC";  // the euro sign
         return text;
       }(), true},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(store_credential("device", "old").ok());
    auto status = store_credential("device", c.value);
    EXPECT_EQ(status.ok(), c.stored) << c.what;
    EXPECT_EQ(read_credential("device"), c.stored ? c.value : "old") << c.what;
    if (!c.stored) {
      EXPECT_NE(status.error().find("1280"), std::string::npos) << status.error();
    }
  }
}

TEST_F(CredentialsTest, CharactersOutsideTheBasicPlaneGoAsSurrogatePairs) {
  ASSERT_TRUE(store_credential("session", "x" + kOutsideBmp).ok());
  EXPECT_EQ(store.entry("session.Tirnel")->blob, (SecretBytes{'x', 0, 0x3C, 0xD8, 0x99, 0xDF}));
  EXPECT_EQ(read_credential("session"), "x" + kOutsideBmp);
}

TEST_F(CredentialsTest, BlobsThatAreNotUsableUtf16ReadAsNone) {
  struct Case {
    const char* what;
    SecretBytes blob;
  };
  const Case cases[] = {
      {"odd size", {'a', 0, 'b'}},
      {"empty", {}},
      {"lone high surrogate", {'a', 0, 0x3C, 0xD8}},
      {"lone low surrogate", {0x99, 0xDF, 'a', 0}},
  };
  for (const Case& c : cases) {
    plant("device.Tirnel", c.blob);
    EXPECT_EQ(read_credential("device"), std::nullopt) << c.what;
  }
}

TEST_F(CredentialsTest, KeysLongerThan513BytesAreRefused) {
  std::string longest(513, 'k');
  ASSERT_TRUE(store_credential(longest, "v").ok());
  EXPECT_EQ(read_credential(longest), "v");

  std::string too_long(514, 'k');
  EXPECT_FALSE(store_credential(too_long, "v").ok());
  EXPECT_FALSE(store_credential(too_long, "").ok());
  plant(too_long + ".Tirnel", {'v', 0});
  EXPECT_EQ(read_credential(too_long), std::nullopt);
}

TEST_F(CredentialsTest, AValueThatIsNotUtf8IsRefused) {
  auto status = store_credential("session", "bad \xFF byte");
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(store.size(), 0u);
}

TEST_F(CredentialsTest, AStoreThatDoesNotAnswerFailsWritesAndFindsNothing) {
  ASSERT_TRUE(store_credential("session", "abc").ok());
  store.set_available(false);
  auto status = store_credential("session", "new");
  ASSERT_FALSE(status.ok());
  EXPECT_FALSE(status.error().empty());
  EXPECT_EQ(status.error().find("new"), std::string::npos) << "the value must not show in the error";
  EXPECT_EQ(read_credential("session"), std::nullopt);
}

TEST(CredentialsWithoutStore, NothingIsStoredAnywhereWhenNoStoreIsInstalled) {
  auto status = store_credential("session", "abc");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "No secure credential store is available on this system.");
  EXPECT_EQ(read_credential("session"), std::nullopt);
  EXPECT_TRUE(store_credential("session", "").ok());
}

}  // namespace
}  // namespace tirnel::settings
