#pragma once
// Which link schemes (such as "myapp" in "myapp:open") some program on the PC has
// registered to open.

#include <string_view>

#include "platform/service_slot.h"

namespace tirnel::platform {

class SchemeHandlers {
 public:
  virtual ~SchemeHandlers() = default;
  // `scheme` without its colon.
  virtual bool has_handler(std::string_view scheme) = 0;
};

SchemeHandlers& scheme_handlers();

class ScopedSchemeHandlers : public ScopedService<SchemeHandlers> {
 public:
  explicit ScopedSchemeHandlers(SchemeHandlers& replacement);
};

}  // namespace tirnel::platform
