#pragma once
// The system's store of secrets: generic credentials, each found by its target name and
// holding a blob of secret bytes. The store keeps them encrypted or in protected memory;
// no implementation writes a secret to a file in the clear.

#include <optional>
#include <string>
#include <string_view>

#include "platform/secret_bytes.h"
#include "platform/service_slot.h"
#include "runtime/error.h"

namespace tirnel::platform {

struct GenericCredential {
  std::string target_name;
  std::string user_name;
  std::string comment;  // names the component that stored the entry
  SecretBytes blob;
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // The blob stored under `target_name`; none when there is no such entry or the
  // store cannot be reached.
  virtual std::optional<SecretBytes> read(std::string_view target_name) = 0;

  // Creates the entry or replaces the one with the same target name. The error
  // sentence describes the store's failure and never contains the secret.
  virtual runtime::Status write(const GenericCredential& credential) = 0;

  // Removes the entry; an error when the store could not be reached or refused.
  // Removing an entry that does not exist is success.
  virtual runtime::Status remove(std::string_view target_name) = 0;
};

// The process's credential store. Until one is installed it is a store that holds
// nothing and refuses every write, so that a secret never lands anywhere unprotected.
CredentialStore& credential_store();

// Installs `replacement` as the process's credential store for the life of this object.
class ScopedCredentialStore : public ScopedService<CredentialStore> {
 public:
  explicit ScopedCredentialStore(CredentialStore& replacement);
};

}  // namespace tirnel::platform
