#include "peers/update_server.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace tirnel::peers {
namespace {

EVP_PKEY* as_key(void* key) { return static_cast<EVP_PKEY*>(key); }

std::string hex_of(const std::string& bytes) {
  std::string text;
  for (unsigned char byte : bytes) text += fmt::format("{:02X}", byte);
  return text;
}

std::string blake2b512(const std::string& data) {
  std::string digest(EVP_MAX_MD_SIZE, '\0');
  unsigned int size = 0;
  EVP_Digest(data.data(), data.size(), reinterpret_cast<unsigned char*>(digest.data()), &size, EVP_blake2b512(),
             nullptr);
  digest.resize(size);
  return digest;
}

}  // namespace

std::string base64_of(const std::string& bytes) {
  std::string text(4 * ((bytes.size() + 2) / 3), '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                     reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

TestSigningKey::TestSigningKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")), key_id_(8, '\0') {
  if (key_ == nullptr || RAND_bytes(reinterpret_cast<unsigned char*>(key_id_.data()), 8) != 1)
    throw std::runtime_error("no Ed25519 key could be made");
}

TestSigningKey::~TestSigningKey() { EVP_PKEY_free(as_key(key_)); }

std::string TestSigningKey::public_key_setting() const {
  std::string raw(32, '\0');
  std::size_t size = raw.size();
  EVP_PKEY_get_raw_public_key(as_key(key_), reinterpret_cast<unsigned char*>(raw.data()), &size);
  return base64_of("untrusted comment: tirnel public key id " + hex_of(key_id_) + "\n" +
                   base64_of("Ed" + key_id_ + raw) + "\n");
}

std::string TestSigningKey::raw_signature(const std::string& data) const {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  std::string signature(64, '\0');
  std::size_t size = signature.size();
  if (EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, as_key(key_)) != 1 ||
      EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                     reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1) {
    throw std::runtime_error("signing failed");
  }
  return signature;
}

std::string TestSigningKey::signature_text(const std::string& data, const SignatureForm& form) const {
  const std::string signature = raw_signature(form.prehashed ? blake2b512(data) : data);
  std::string text = "untrusted comment: signature from tirnel secret key\n" +
                     base64_of((form.prehashed ? "ED" : "Ed") + key_id_ + signature) + "\n";
  if (form.trusted_comment) {
    text += "trusted comment: " + *form.trusted_comment + "\n" +
            base64_of(raw_signature(signature + *form.trusted_comment)) + "\n";
  }
  return text;
}

std::string TestSigningKey::sign(const std::string& data, const SignatureForm& form) const {
  return base64_of(signature_text(data, form));
}

std::string UpdateServer::trusted_comment(const std::string& version) {
  return fmt::format("timestamp:1764583200\tfile:tirnel-{}\tversion:{}", version, version);
}

std::vector<std::string> UpdateServer::endpoints() const {
  return {http_.base_address() + "/stable/{{target}}-{{arch}}.json", http_.base_address() + latest_manifest};
}

void UpdateServer::publish_manifest(const std::string& version, const std::string& signature,
                                    const std::string& manifest_path) {
  const nlohmann::json manifest = {
      {"version", version},
      {"notes", "Fixes and improvements."},
      {"pub_date", "2026-12-01T10:00:00Z"},
      {"platforms",
       {{"windows-x86_64", {{"url", http_.base_address() + "/packages/setup.exe"}, {"signature", signature}}},
        {"linux-x86_64", {{"url", http_.base_address() + package_path(version)}, {"signature", signature}}}}},
  };
  http_.serve(manifest_path, manifest.dump());
}

void UpdateServer::publish(const std::string& version, const std::string& package, const std::string& manifest) {
  http_.serve(package_path(version), package);
  publish_manifest(version, key_.sign(package, {trusted_comment(version)}), manifest);
}

void UpdateServer::publish_wrongly_signed(const std::string& version, const std::string& package) {
  publish_with_signature(version, package, key_.sign(package + " ", {trusted_comment(version)}));
}

void UpdateServer::publish_with_signature(const std::string& version, const std::string& package,
                                          const std::string& signature) {
  http_.serve(package_path(version), package);
  publish_manifest(version, signature, platform_manifest);
}

void UpdateServer::answer_manifest(unsigned status, const std::string& body) {
  http_.answer(platform_manifest, HubAnswer{status, body});
}

void UpdateServer::hang() { http_.answer(platform_manifest, HubAnswer{200, "{}", HubAnswer::kWhole, 0}); }

void UpdateServer::trickle_manifest(runtime::Clock& clock, runtime::Duration every) {
  HubAnswer answer{200, std::string(100'000, ' ')};
  answer.drip_clock = &clock;
  answer.drip_every = every;
  http_.answer(platform_manifest, answer);
}

void UpdateServer::trickle_package(const std::string& version, runtime::Clock& clock, runtime::Duration every) {
  HubAnswer answer{200, std::string(100'000, 'p')};
  answer.drip_clock = &clock;
  answer.drip_every = every;
  http_.answer(package_path(version), answer);
}

}  // namespace tirnel::peers
