#include "platform/credentials.h"

namespace tirnel::platform {
namespace {

class NoCredentialStore final : public CredentialStore {
 public:
  std::optional<SecretBytes> read(std::string_view) override { return std::nullopt; }
  runtime::Status write(const GenericCredential&) override {
    return runtime::fail("No secure credential store is available on this system.");
  }
  runtime::Status remove(std::string_view) override {
    return runtime::fail("No secure credential store is available on this system.");
  }
};

NoCredentialStore no_store;
ServiceSlot<CredentialStore> credentials_slot{no_store};

}  // namespace

CredentialStore& credential_store() { return credentials_slot.get(); }

ScopedCredentialStore::ScopedCredentialStore(CredentialStore& replacement) : ScopedService(credentials_slot, replacement) {}

}  // namespace tirnel::platform
