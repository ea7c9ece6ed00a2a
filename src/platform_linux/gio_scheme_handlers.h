#pragma once
// Scheme handlers as the desktop's MIME associations register them
// ("x-scheme-handler/<scheme>").

#include "platform/scheme_handlers.h"

namespace tirnel::platform_linux {

class GioSchemeHandlers final : public platform::SchemeHandlers {
 public:
  bool has_handler(std::string_view scheme) override;
};

}  // namespace tirnel::platform_linux
