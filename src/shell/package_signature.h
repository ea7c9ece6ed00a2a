#pragma once
// Signatures of update packages: Ed25519, in two-line key and signature texts.
//
// The public key setting is base64 of a two-line text: an untrusted comment line, then
// the base64 of 42 bytes: the algorithm tag "Ed", the 8-byte key id and the 32-byte key.
//
// A manifest's "signature" is base64 of a signature text: an untrusted comment line, then
// the base64 of 74 bytes: the tag, the key id of the signing key and the 64-byte signature.
// The tag "Ed" signs the package itself, "ED" its BLAKE2b-512 digest. Two more lines may
// follow: "trusted comment: " with a text, then the base64 of the 64-byte signature of
// the package signature followed by that text, so that the text is signed too.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <openssl/evp.h>

#include "runtime/error.h"

namespace tirnel::shell {

// Standard base64 with padding, nothing else in it; none when the text is not that.
std::optional<std::string> decode_base64(std::string_view text);

// What a valid signature vouches for besides the package.
struct VerifiedSignature {
  std::optional<std::string> trusted_comment;  // none in the two-line form
};

class PackageKey {
 public:
  // The key of the setting; an error when it is not a key in the form above.
  static runtime::Result<PackageKey, runtime::Error> from_setting(std::string_view setting);

  // Succeeds only when `signature` is this key's signature of exactly `package` and,
  // when it has one, of its trusted comment.
  runtime::Result<VerifiedSignature, runtime::Error> verify(std::string_view package,
                                                            std::string_view signature) const;

 private:
  PackageKey(EVP_PKEY* key, std::string key_id) : key_(key, EVP_PKEY_free), key_id_(std::move(key_id)) {}
  bool signs(std::string_view signature, std::string_view data) const;

  std::shared_ptr<EVP_PKEY> key_;
  std::string key_id_;  // 8 bytes
};

}  // namespace tirnel::shell
