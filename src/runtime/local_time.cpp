#include "runtime/local_time.h"

#include <date/date.h>
#include <date/tz.h>

#include <cstdlib>
#include <exception>
#include <string_view>

namespace tirnel::runtime {

namespace {

const date::time_zone* find_local_zone() {
  try {
    if (const char* tz = std::getenv("TZ"); tz && *tz) {
      std::string_view name = tz;
      if (name.front() == ':') name.remove_prefix(1);
      return date::locate_zone(name);
    }
    return date::current_zone();
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace

const date::time_zone& local_zone() {
  const date::time_zone* zone = find_local_zone();
  return zone != nullptr ? *zone : *date::locate_zone("UTC");
}

std::optional<std::string> local_zone_name() {
  const date::time_zone* zone = find_local_zone();
  if (zone == nullptr) return std::nullopt;
  return std::string(zone->name());
}

std::string local_date(WallTime at) {
  auto local = local_zone().to_local(std::chrono::time_point_cast<std::chrono::seconds>(at));
  return date::format("%Y-%m-%d", date::floor<date::days>(local));
}

std::string format_local_minute(WallTime at, const char* pattern) {
  auto local = local_zone().to_local(std::chrono::time_point_cast<std::chrono::seconds>(at));
  return date::format(pattern, date::floor<std::chrono::minutes>(local));
}

}  // namespace tirnel::runtime
