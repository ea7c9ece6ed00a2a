// Update package keys and signatures in their two-line texts, against keys made here.

#include "shell/package_signature.h"

#include <gtest/gtest.h>

#include "peers/update_server.h"

namespace tirnel::shell {
namespace {

using peers::base64_of;
using peers::SignatureForm;

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Line `index` of a text, without its line end.
std::string line_of(const std::string& text, std::size_t index) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < index; ++i) start = text.find('\n', start) + 1;
  return text.substr(start, text.find('\n', start) - start);
}

TEST(Base64, DecodesOnlyStrictPaddedText) {
  EXPECT_EQ(decode_base64(""), "");
  EXPECT_EQ(decode_base64("YQ=="), "a");
  EXPECT_EQ(decode_base64("YWI="), "ab");
  EXPECT_EQ(decode_base64("YWJj"), "abc");
  for (const char* bad : {"YQ", "YQ=", "Y===", "YQ==YWJj", "YW J", "YW\nJj", "YW*j"}) {
    EXPECT_EQ(decode_base64(bad), std::nullopt) << bad;
  }
}

TEST(PackageKey, ReadsTheTwoLineKeyText) {
  peers::TestSigningKey signer;
  const std::string setting = signer.public_key_setting();
  EXPECT_EQ(setting.size(), 152u);
  EXPECT_TRUE(PackageKey::from_setting(setting));
  const std::string crlf = replaced(*decode_base64(setting), "\n", "\r\n");
  EXPECT_TRUE(PackageKey::from_setting(base64_of(crlf)));
}

TEST(PackageKey, RefusesSettingsThatAreNoEd25519Key) {
  const std::string key_id(8, 'i');
  const std::string key(32, 'k');
  struct Case {
    std::string setting;
    const char* error;
  };
  for (const Case& c : std::vector<Case>{
           {"not base64!", "the update public key is not base64"},
           {base64_of(base64_of("Ed" + key_id + key)), "the update public key is not a two-line key text"},
           {base64_of("comment\n" + base64_of("Ed" + key_id + key) + "\nextra\n"),
            "the update public key is not a two-line key text"},
           // A bare key has no key id to match signatures against.
           {base64_of("comment\n" + base64_of(key) + "\n"), "the update public key is not an Ed25519 key"},
           {base64_of("comment\n" + base64_of("Ed" + key_id + key.substr(1)) + "\n"),
            "the update public key is not an Ed25519 key"},
           {base64_of("comment\n" + base64_of("Xy" + key_id + key) + "\n"), "the update public key is not an Ed25519 key"},
           {base64_of("comment\nnot-base64\n"), "the update public key is not an Ed25519 key"},
       }) {
    auto made = PackageKey::from_setting(c.setting);
    ASSERT_FALSE(made) << c.setting;
    EXPECT_EQ(made.error().chain(), c.error) << c.setting;
  }
}

TEST(PackageKey, AcceptsEachSignatureFormOfItsKeyAndGivesTheTrustedComment) {
  peers::TestSigningKey signer;
  auto key = PackageKey::from_setting(signer.public_key_setting());
  ASSERT_TRUE(key) << key.error().chain();
  const std::string package = "package bytes";
  for (const SignatureForm& form : std::vector<SignatureForm>{
           {std::nullopt, false},
           {std::nullopt, true},
           {"timestamp:1\tversion:0.3.0", false},
           {"timestamp:1\tversion:0.3.0", true},
       }) {
    auto verified = key->verify(package, signer.sign(package, form));
    ASSERT_TRUE(verified) << form.prehashed << ": " << verified.error().chain();
    EXPECT_EQ(verified->trusted_comment, form.trusted_comment);
  }
}

TEST(PackageKey, RefusesWhatItsKeyDidNotSign) {
  peers::TestSigningKey signer;
  peers::TestSigningKey other;
  auto key = PackageKey::from_setting(signer.public_key_setting());
  ASSERT_TRUE(key);
  const std::string package = "package bytes";
  const SignatureForm trusted{"timestamp:1\tversion:0.3.0"};
  const std::string text = signer.signature_text(package, trusted);
  const std::string first_three = line_of(text, 0) + "\n" + line_of(text, 1) + "\n" + line_of(text, 2) + "\n";
  const std::string signature_line = line_of(text, 1);
  const std::string other_algorithm = base64_of("Xy" + decode_base64(signature_line)->substr(2));
  struct Case {
    const char* name;
    std::string package;
    std::string signature;
    const char* error;
  };
  for (const Case& c : std::vector<Case>{
           {"other bytes", package + "!", signer.sign(package, trusted),
            "the package signature does not match the update public key"},
           {"other bytes, prehashed", package + "!", signer.sign(package, {std::nullopt, true}),
            "the package signature does not match the update public key"},
           {"another key", package, other.sign(package, trusted),
            "the package is signed with another key than the update public key"},
           {"an altered trusted comment", package, base64_of(replaced(text, "version:0.3.0", "version:9.9.9")),
            "the trusted comment of the package signature does not match the update public key"},
           {"a third line that is no trusted comment", package, base64_of(replaced(text, "\ntrusted comment: ", "\n")),
            "the package signature's third line is not a trusted comment"},
           {"an unreadable trusted comment signature", package, base64_of(first_three + "AAAA\n"),
            "the package signature's trusted comment is unreadable"},
           {"three lines", package, base64_of(first_three),
            "the package signature is not a two- or four-line signature text"},
           {"a short signature line", package, base64_of("comment\n" + base64_of(std::string(40, 's')) + "\n"),
            "the package signature is unreadable"},
           {"another algorithm", package, base64_of(replaced(text, signature_line, other_algorithm)),
            "the package signature is not an Ed25519 signature"},
           {"not base64", package, "%%%%", "the package signature is not base64"},
       }) {
    auto verified = key->verify(c.package, c.signature);
    ASSERT_FALSE(verified) << c.name;
    EXPECT_EQ(verified.error().chain(), c.error) << c.name;
  }
}

}  // namespace
}  // namespace tirnel::shell
