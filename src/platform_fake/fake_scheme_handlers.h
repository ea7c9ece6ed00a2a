#pragma once
// Link schemes a test says are registered, and every scheme that was asked about.

#include <set>
#include <string>
#include <vector>

#include "platform/scheme_handlers.h"

namespace tirnel::platform_fake {

class FakeSchemeHandlers final : public platform::SchemeHandlers {
 public:
  bool has_handler(std::string_view scheme) override {
    asked.emplace_back(scheme);
    return registered.count(std::string(scheme)) > 0;
  }

  std::set<std::string> registered;
  std::vector<std::string> asked;
};

}  // namespace tirnel::platform_fake
