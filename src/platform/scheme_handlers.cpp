#include "platform/scheme_handlers.h"

namespace tirnel::platform {
namespace {

// Until a backend is installed no program is known to open anything.
class NoSchemeHandlers final : public SchemeHandlers {
 public:
  bool has_handler(std::string_view) override { return false; }
};

NoSchemeHandlers no_handlers;
ServiceSlot<SchemeHandlers> handlers_slot{no_handlers};

}  // namespace

SchemeHandlers& scheme_handlers() { return handlers_slot.get(); }
ScopedSchemeHandlers::ScopedSchemeHandlers(SchemeHandlers& replacement) : ScopedService(handlers_slot, replacement) {}

}  // namespace tirnel::platform
