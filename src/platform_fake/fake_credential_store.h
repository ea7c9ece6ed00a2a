#pragma once
// A credential store in memory. Tests look at the entries the program wrote, plant
// entries as another program might have written them, and switch the store off to
// see how the program copes when no store answers.

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/credentials.h"

namespace tirnel::platform_fake {

class FakeCredentialStore final : public platform::CredentialStore {
 public:
  std::optional<platform::SecretBytes> read(std::string_view target_name) override;
  runtime::Status write(const platform::GenericCredential& credential) override;
  runtime::Status remove(std::string_view target_name) override;

  // The whole entry under `target_name`, as the program or put() left it.
  std::optional<platform::GenericCredential> entry(std::string_view target_name) const;
  // Stores an entry as is, with no checks: what another program may have written.
  void put(platform::GenericCredential credential);
  std::size_t size() const;

  // While unavailable, reads find nothing and writes and removals fail, as when no
  // store service answers; the entries stay for when it is available again.
  void set_available(bool available);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, platform::GenericCredential, std::less<>> entries_;
  bool available_ = true;
};

}  // namespace tirnel::platform_fake
