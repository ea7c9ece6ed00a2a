/*
 * Decodes the update public key and checks a package's signature text with it. Key and signature
 * take the same route: outer base64, split into lines, base64 of the second line, then slices at
 * fixed offsets once the total size is checked. The PackageKey keeps the key and its id; verifying
 * compares the id, then the package signature, then the signed comment if there is one. Failures
 * come back as error values, and the first line of either text is not looked at.
 */
#include "shell/package_signature.h"

#include <cctype>
#include <vector>

namespace tirnel::shell {
namespace {

using runtime::Error;

constexpr std::string_view pure_tag = "Ed";
constexpr std::string_view prehashed_tag = "ED";
constexpr std::size_t tag_size = 2;
constexpr std::size_t key_id_size = 8;
constexpr std::size_t public_key_size = 32;
constexpr std::size_t signature_size = 64;
constexpr std::string_view trusted_comment_prefix = "trusted comment: ";

// The lines of `text` without their line ends (LF or CRLF); the last line end is optional.
std::vector<std::string_view> lines_of(std::string_view text) {
  while (text.ends_with('\n') || text.ends_with('\r')) text.remove_suffix(1);
  // The views point into `text`, so the decoded string has to outlive them. "a\r\nb\n" gives "a"
  // and "b"; an empty text gives one empty line, which the callers' line counts refuse.
  std::vector<std::string_view> lines;
  for (;;) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) return lines;
    text.remove_prefix(end + 1);
  }
}

std::string blake2b512(std::string_view data) {
  std::string digest(EVP_MAX_MD_SIZE, '\0');
  unsigned int size = 0;
  EVP_Digest(data.data(), data.size(), reinterpret_cast<unsigned char*>(digest.data()), &size, EVP_blake2b512(),
             nullptr);
  digest.resize(size);
  return digest;
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '=') {
      // "QQ==" has its first '=' at index 2 of 4 and passes; "Q===" has it at index 1 and is
      // refused.
      if (i + 2 < text.size()) return std::nullopt;  // padding only at the very end
      ++padding;
      continue;
    }
    // EVP_DecodeBlock skips whitespace at both ends of its input, so line breaks and blanks have
    // to be refused here.
    if (padding > 0 || !(std::isalnum(c) || c == '+' || c == '/')) return std::nullopt;
  }
  std::string decoded(text.size() / 4 * 3, '\0');
  const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                                     reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (length < 0) return std::nullopt;
  // EVP_DecodeBlock counts padding as zero bytes: "QQ==" yields 3, and taking off the 2 leaves the
  // single byte "A".
  decoded.resize(static_cast<std::size_t>(length) - padding);
  return decoded;
}

runtime::Result<PackageKey, Error> PackageKey::from_setting(std::string_view setting) {
  auto text = decode_base64(setting);
  if (!text) return runtime::fail(Error("the update public key is not base64"));
  const std::vector<std::string_view> lines = lines_of(*text);
  if (lines.size() != 2) return runtime::fail(Error("the update public key is not a two-line key text"));
  auto raw = decode_base64(lines[1]);
  // A key has to carry "Ed", even though signatures checked with it may carry "ED".
  if (!raw || raw->size() != tag_size + key_id_size + public_key_size || !raw->starts_with(pure_tag))
    return runtime::fail(Error("the update public key is not an Ed25519 key"));
  EVP_PKEY* key = EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(raw->data() + tag_size + key_id_size),
      public_key_size);
  if (key == nullptr) return runtime::fail(Error("the update public key is not an Ed25519 key"));
  // The PackageKey takes over `key`, which is freed with its last copy.
  return PackageKey(key, raw->substr(tag_size, key_id_size));
}

// Ed25519 does its own hashing, so no digest is named and the data goes in with one call. Only 1
// means a match; 0 and negative results both come out as false.
bool PackageKey::signs(std::string_view signature, std::string_view data) const {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  return context && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key_.get()) == 1 &&
         EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
}

runtime::Result<VerifiedSignature, Error> PackageKey::verify(std::string_view package,
                                                             std::string_view signature) const {
  auto text = decode_base64(signature);
  if (!text) return runtime::fail(Error("the package signature is not base64"));
  const std::vector<std::string_view> lines = lines_of(*text);
  // Three lines are refused, so a comment cannot come without its signature.
  if (lines.size() != 2 && lines.size() != 4)
    return runtime::fail(Error("the package signature is not a two- or four-line signature text"));
  auto raw = decode_base64(lines[1]);
  if (!raw || raw->size() != tag_size + key_id_size + signature_size)
    return runtime::fail(Error("the package signature is unreadable"));
  const std::string_view tag = std::string_view(*raw).substr(0, tag_size);
  if (tag != pure_tag && tag != prehashed_tag)
    return runtime::fail(Error("the package signature is not an Ed25519 signature"));
  // Compares bytes 2 to 9. The id only gives a wrong key its own error; the proof is the signature
  // check below.
  if (raw->compare(tag_size, key_id_size, key_id_) != 0)
    return runtime::fail(Error("the package is signed with another key than the update public key"));
  const std::string package_signature = raw->substr(tag_size + key_id_size);
  const bool valid = tag == pure_tag ? signs(package_signature, package) : signs(package_signature, blake2b512(package));
  if (!valid) return runtime::fail(Error("the package signature does not match the update public key"));

  VerifiedSignature verified;
  if (lines.size() == 4) {
    if (!lines[2].starts_with(trusted_comment_prefix))
      return runtime::fail(Error("the package signature's third line is not a trusted comment"));
    const std::string_view comment = lines[2].substr(trusted_comment_prefix.size());
    auto comment_signature = decode_base64(lines[3]);
    if (!comment_signature || comment_signature->size() != signature_size)
      return runtime::fail(Error("the package signature's trusted comment is unreadable"));
    // The signed bytes are the package signature's 64, then the comment without its prefix, so a
    // comment moved over from another package's signature does not match.
    if (!signs(*comment_signature, package_signature + std::string(comment)))
      return runtime::fail(Error("the trusted comment of the package signature does not match the update public key"));
    // Copied, since `comment` points into `text`, which ends with this call.
    verified.trusted_comment = std::string(comment);
  }
  return verified;
}

}  // namespace tirnel::shell
