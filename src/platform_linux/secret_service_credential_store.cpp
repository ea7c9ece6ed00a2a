#include "platform_linux/secret_service_credential_store.h"

#include <libsecret/secret.h>

#include <memory>
#include <string>

#include <fmt/format.h>

#include "platform_linux/glib_handles.h"

namespace tirnel::platform_linux {
namespace {

// One item per target name. The user name goes along as an attribute; since it
// follows from the target name, matching on both replaces the earlier item.
const SecretSchema kSchema = {
    "tirnel.GenericCredential",
    SECRET_SCHEMA_NONE,
    {
        {"target", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
};

struct HashTableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct SecretValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};

using Attributes = std::unique_ptr<GHashTable, HashTableUnref>;
using ServicePtr = GObjectPtr<SecretService>;

std::string reason(const GError* error) { return error ? error->message : "no answer"; }

// The keys and values point into the strings given, which must outlive the table.
Attributes attributes(const std::string& target, const std::string* user) {
  Attributes table(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(table.get(), const_cast<char*>("target"), const_cast<char*>(target.c_str()));
  if (user) g_hash_table_insert(table.get(), const_cast<char*>("user"), const_cast<char*>(user->c_str()));
  return table;
}

// The service with an encrypted session for the transfer of secrets, or its error.
ServicePtr connect(GErrorPtr& error) {
  GError* raw = nullptr;
  ServicePtr service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw));
  error.reset(raw);
  return service;
}

}  // namespace

std::optional<platform::SecretBytes> SecretServiceCredentialStore::read(std::string_view target_name) {
  GErrorPtr error;
  auto service = connect(error);
  if (!service) return std::nullopt;
  std::string target(target_name);
  GError* raw = nullptr;
  std::unique_ptr<SecretValue, SecretValueUnref> value(
      secret_service_lookup_sync(service.get(), &kSchema, attributes(target, nullptr).get(), nullptr, &raw));
  error.reset(raw);
  if (!value) return std::nullopt;
  gsize length = 0;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(secret_value_get(value.get(), &length));
  return platform::SecretBytes(bytes, bytes + length);
}

runtime::Status SecretServiceCredentialStore::write(const platform::GenericCredential& credential) {
  auto failure = [&](const GError* error) {
    return runtime::fail(fmt::format("Couldn't save {} in the keyring: {}.", credential.target_name, reason(error)));
  };
  GErrorPtr error;
  auto service = connect(error);
  if (!service) return failure(error.get());
  std::unique_ptr<SecretValue, SecretValueUnref> value(
      secret_value_new(reinterpret_cast<const gchar*>(credential.blob.data()),
                       static_cast<gssize>(credential.blob.size()), "application/octet-stream"));
  auto label = fmt::format("{} ({})", credential.target_name, credential.comment);
  GError* raw = nullptr;
  bool stored = secret_service_store_sync(service.get(), &kSchema,
                                          attributes(credential.target_name, &credential.user_name).get(),
                                          SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), nullptr, &raw);
  error.reset(raw);
  if (!stored) return failure(error.get());
  return {};
}

runtime::Status SecretServiceCredentialStore::remove(std::string_view target_name) {
  std::string target(target_name);
  auto failure = [&](const GError* error) {
    return runtime::fail(fmt::format("Couldn't remove {} from the keyring: {}.", target, reason(error)));
  };
  GErrorPtr error;
  auto service = connect(error);
  if (!service) return failure(error.get());
  GError* raw = nullptr;
  // False with no error means there was nothing to remove.
  secret_service_clear_sync(service.get(), &kSchema, attributes(target, nullptr).get(), nullptr, &raw);
  error.reset(raw);
  if (error) return failure(error.get());
  return {};
}

}  // namespace tirnel::platform_linux
