#pragma once
// Credentials in the desktop's Secret Service (the keyring), reached over the session
// bus. Secrets travel over an encrypted session and are kept by the keyring; when no
// Secret Service answers, writes fail and reads find nothing: there is no fallback.

#include "platform/credentials.h"

namespace tirnel::platform_linux {

class SecretServiceCredentialStore final : public platform::CredentialStore {
 public:
  std::optional<platform::SecretBytes> read(std::string_view target_name) override;
  runtime::Status write(const platform::GenericCredential& credential) override;
  runtime::Status remove(std::string_view target_name) override;
};

}  // namespace tirnel::platform_linux
