/*
 * Provider records and access tokens are kept apart here: records are JSON text in the credential
 * store under a prefixed key, tokens sit in a process-wide map behind a mutex. The status calls
 * read only records and never look at tokens. token_lifetime turns a token answer into the seconds
 * that cache_access_token takes, and cached_access_token hands the token back until it expires.
 * disconnect touches both stores.
 */
#include "calendar/connections.h"

#include <chrono>
#include <map>
#include <mutex>

#include "calendar/icloud_connection.h"
#include "calendar/oauth_provider.h"
#include "runtime/clock.h"
#include "json/writer.h"
#include "settings/credentials.h"

namespace tirnel::calendar {
namespace {

constexpr std::string_view kProviders[] = {"google", "microsoft", "icloud"};
constexpr std::uint64_t kExpiryMarginSeconds = 60;
constexpr std::uint64_t kAssumedLifetimeSeconds = 3000;

std::string credential_key(std::string_view provider) { return "calendar:" + std::string(provider); }

struct CachedToken {
  std::string token;
  runtime::SteadyTime expiry;
};

// The mutex guards entries, and each function here that reads or changes the map locks it first.
// std::less<> lets find take a string_view without building a std::string.
struct TokenCache {
  std::mutex mutex;
  std::map<std::string, CachedToken, std::less<>> entries;
};

TokenCache& token_cache() {
  static TokenCache cache;
  return cache;
}

}  // namespace

bool is_calendar_provider(std::string_view provider) {
  for (std::string_view known : kProviders) {
    if (provider == known) return true;
  }
  return false;
}

std::optional<json::Value> load_connection(std::string_view provider) {
  std::optional<std::string> text = settings::read_credential(credential_key(provider));
  if (!text) return std::nullopt;
  // Parsing is asked not to throw: bad text comes back as a discarded value, which the next line
  // turns into none.
  json::Value record = json::Value::parse(*text, nullptr, false);
  if (record.is_discarded()) return std::nullopt;
  return record;
}

runtime::Status save_connection(std::string_view provider, const json::Value& record) {
  return settings::store_credential(credential_key(provider), json::dump(record));
}

json::Value provider_status(std::string_view provider, bool available) {
  // The pointers that member returns point into this record, so it has to live until the answer is
  // built. JSON that is no object still counts as connected, with a null email. iCloud reports
  // write as true whatever the record holds.
  const std::optional<json::Value> record = load_connection(provider);
  const auto member = [&](const char* name) -> const json::Value* {
    if (!record || !record->is_object()) return nullptr;
    auto found = record->find(name);
    return found == record->end() ? nullptr : &*found;
  };
  const json::Value* write = member("write");
  const json::Value* email = member("email");
  return {{"available", available},
          {"connected", record.has_value()},
          {"write", provider == "icloud" || (write != nullptr && write->is_boolean() && write->get<bool>())},
          {"email", email != nullptr && email->is_string() ? *email : json::Value(nullptr)}};
}

json::Value calendar_status() {
  return {{"google", provider_status("google", oauth_provider("google").has_value())},
          {"microsoft", provider_status("microsoft", oauth_provider("microsoft").has_value())},
          {"icloud", provider_status("icloud", icloud_available())}};
}

runtime::Status disconnect(std::string_view provider) {
  if (!is_calendar_provider(provider)) return runtime::fail("Unknown calendar.");
  {
    TokenCache& cache = token_cache();
    // The lock ends with this block, so token readers don't wait while the credential store is
    // written.
    std::lock_guard lock(cache.mutex);
    if (auto found = cache.entries.find(provider); found != cache.entries.end()) cache.entries.erase(found);
  }
  return settings::store_credential(credential_key(provider), "");
}

void cache_access_token(std::string_view provider, std::string token, std::uint64_t lifetime) {
  // A lifetime under the margin would wrap round in unsigned subtraction, so it becomes 0. 3600
  // gives 3540 usable seconds; 45 gives 0, an expiry equal to now, which the strict comparison in
  // cached_access_token already counts as over.
  const std::uint64_t usable = lifetime < kExpiryMarginSeconds ? 0 : lifetime - kExpiryMarginSeconds;
  const runtime::SteadyTime expiry = runtime::clock().steady_now() + std::chrono::seconds(usable);
  TokenCache& cache = token_cache();
  std::lock_guard lock(cache.mutex);
  cache.entries.insert_or_assign(std::string(provider), CachedToken{std::move(token), expiry});
}

std::optional<std::string> cached_access_token(std::string_view provider) {
  const runtime::SteadyTime now = runtime::clock().steady_now();
  TokenCache& cache = token_cache();
  std::lock_guard lock(cache.mutex);
  auto found = cache.entries.find(provider);
  if (found == cache.entries.end() || !(now < found->second.expiry)) return std::nullopt;
  return found->second.token;
}

std::uint64_t token_lifetime(const json::Value& answer) {
  if (!answer.is_object()) return kAssumedLifetimeSeconds;
  auto found = answer.find("expires_in");
  if (found == answer.end()) return kAssumedLifetimeSeconds;
  if (found->is_number_unsigned()) return found->get<std::uint64_t>();
  // A non-negative number may also be held as a signed integer. -5, 3600.5 and the string "3600"
  // all fall through to 3000, of which cache_access_token leaves 2940.
  if (found->is_number_integer() && found->get<std::int64_t>() >= 0) return found->get<std::uint64_t>();
  return kAssumedLifetimeSeconds;
}

}  // namespace tirnel::calendar
