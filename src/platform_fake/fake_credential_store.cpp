#include "platform_fake/fake_credential_store.h"

namespace tirnel::platform_fake {
namespace {

constexpr const char* kUnavailable = "The credential store is not available.";

}  // namespace

std::optional<platform::SecretBytes> FakeCredentialStore::read(std::string_view target_name) {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(target_name);
  if (!available_ || found == entries_.end()) return std::nullopt;
  return found->second.blob;
}

runtime::Status FakeCredentialStore::write(const platform::GenericCredential& credential) {
  std::lock_guard lock(mutex_);
  if (!available_) return runtime::fail(kUnavailable);
  entries_.insert_or_assign(credential.target_name, credential);
  return {};
}

runtime::Status FakeCredentialStore::remove(std::string_view target_name) {
  std::lock_guard lock(mutex_);
  if (!available_) return runtime::fail(kUnavailable);
  if (auto found = entries_.find(target_name); found != entries_.end()) entries_.erase(found);
  return {};
}

std::optional<platform::GenericCredential> FakeCredentialStore::entry(std::string_view target_name) const {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(target_name);
  if (found == entries_.end()) return std::nullopt;
  return found->second;
}

void FakeCredentialStore::put(platform::GenericCredential credential) {
  std::lock_guard lock(mutex_);
  auto name = credential.target_name;
  entries_.insert_or_assign(std::move(name), std::move(credential));
}

std::size_t FakeCredentialStore::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void FakeCredentialStore::set_available(bool available) {
  std::lock_guard lock(mutex_);
  available_ = available;
}

}  // namespace tirnel::platform_fake
