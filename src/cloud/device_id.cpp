#include "cloud/device_id.h"

#include <openssl/rand.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <optional>

#include <fmt/format.h>

#include "runtime/clock.h"
#include "settings/credentials.h"

namespace tirnel::cloud {
namespace {

// A random (version 4) GUID, or none when the system has no randomness to give.
std::optional<std::string> new_guid() {
  std::array<unsigned char, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return std::nullopt;
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
  std::string hex;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) hex += '-';
    hex += fmt::format("{:02X}", bytes[i]);
  }
  return hex;
}

// The process id mixed with the wall time in nanoseconds, in lower-case hexadecimal.
std::string fallback_id() {
  const auto since_epoch = runtime::clock().wall_now().time_since_epoch();
  const auto nanos = since_epoch.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  // Nanoseconds since the epoch fit 64 bits until the year 2262.
  return fmt::format("{:x}", static_cast<std::uint64_t>(nanos) ^ static_cast<std::uint64_t>(::getpid()));
}

}  // namespace

std::string device_id() {
  if (auto stored = settings::read_credential("device"); stored && !stored->empty()) return *stored;
  std::optional<std::string> guid = new_guid();
  std::string id = guid ? std::move(*guid) : fallback_id();
  (void)settings::store_credential("device", id);  // unstored, the next call makes another
  return id;
}

}  // namespace tirnel::cloud
