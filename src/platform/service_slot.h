#pragma once
// The process-wide slot of one platform service: a stand-in that does nothing until a
// backend is installed for the life of a scope (the desktop executable's backends, a test's
// fakes).

#include "runtime/service_slot.h"

namespace tirnel::platform {

using runtime::ScopedService;
using runtime::ServiceSlot;

}  // namespace tirnel::platform
