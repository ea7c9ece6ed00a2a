#pragma once
// A local stand-in for the update server: manifests and packages over HTTP on 127.0.0.1
// (port 0) in this process, with a test key pair made at start to sign the packages.

#include <optional>
#include <string>
#include <vector>

#include "peers/model_hub.h"

namespace tirnel::peers {

// Standard base64 with padding.
std::string base64_of(const std::string& bytes);

struct SignatureForm {
  // Signed together with the package; none makes the two-line form.
  std::optional<std::string> trusted_comment;
  // Signs the package's BLAKE2b-512 digest (tag "ED") instead of the package (tag "Ed").
  bool prehashed = false;
};

// An Ed25519 key pair made afresh by OpenSSL, with a random key id.
class TestSigningKey {
 public:
  TestSigningKey();
  ~TestSigningKey();
  TestSigningKey(const TestSigningKey&) = delete;
  TestSigningKey& operator=(const TestSigningKey&) = delete;

  // The public key in the form of the updater's "pubkey" setting.
  std::string public_key_setting() const;
  // The signature text of `data`: untrusted comment, signature line and, with a trusted
  // comment, that comment and its signature.
  std::string signature_text(const std::string& data, const SignatureForm& form) const;
  // The base64 of that text, as a manifest carries it.
  std::string sign(const std::string& data, const SignatureForm& form) const;

 private:
  std::string raw_signature(const std::string& data) const;

  void* key_;  // EVP_PKEY
  std::string key_id_;
};

class UpdateServer {
 public:
  static constexpr const char* platform_manifest = "/stable/linux-x86_64.json";
  static constexpr const char* latest_manifest = "/stable/latest.json";

  // The trusted comment that the server signs with a package of `version`.
  static std::string trusted_comment(const std::string& version);

  // The updater's two endpoints on this server, in their order.
  std::vector<std::string> endpoints() const;
  std::string public_key_setting() const { return key_.public_key_setting(); }
  const TestSigningKey& key() const { return key_; }

  // Publishes `version` with `package`, signed with the server's key together with the
  // version's trusted comment, behind the manifest path (by default the first endpoint's).
  void publish(const std::string& version, const std::string& package, const std::string& manifest = platform_manifest);
  // Publishes `version` whose signature is of other bytes than the package it serves.
  void publish_wrongly_signed(const std::string& version, const std::string& package);
  // Publishes `version` with `package` and whatever `signature` the test made.
  void publish_with_signature(const std::string& version, const std::string& package, const std::string& signature);
  // Answers the first endpoint with this status and body.
  void answer_manifest(unsigned status, const std::string& body);
  // The first endpoint sends its headers and then nothing more, until the server ends.
  void hang();
  // The first endpoint (or the package of `version`) sends one byte of a long answer
  // each time `every` passed on `clock`, until the server ends.
  void trickle_manifest(runtime::Clock& clock, runtime::Duration every);
  void trickle_package(const std::string& version, runtime::Clock& clock, runtime::Duration every);

  std::string package_path(const std::string& version) const { return "/packages/tirnel-" + version; }
  std::size_t hits() const { return http_.total_requests(); }
  std::size_t hits(const std::string& path) const { return http_.requests(path); }
  bool wait_for_hang() { return http_.wait_for_stall(); }

 private:
  void publish_manifest(const std::string& version, const std::string& signature, const std::string& manifest);

  TestSigningKey key_;
  ModelHub http_;
};

}  // namespace tirnel::peers
