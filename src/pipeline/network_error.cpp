#include "pipeline/network_error.h"

#include <algorithm>
#include <array>
#include <string>

#include "text/characters.h"

namespace tirnel::pipeline {
namespace {

constexpr std::array<std::string_view, 8> kConnectionWords = {
    "couldn't reach", "connect", "dns", "timed out", "network", "tls", "io error", "connection"};

}  // namespace

bool is_connection_failure(std::string_view error_chain) {
  return is_network_error(error_chain) || text::to_lower(error_chain).find("websocket") != std::string::npos;
}

bool is_network_error(std::string_view error_chain) {
  const std::string lower = text::to_lower(error_chain);
  return std::ranges::any_of(kConnectionWords,
                             [&](std::string_view word) { return lower.find(word) != std::string::npos; });
}

}  // namespace tirnel::pipeline
