#include "hotkey/default_bindings.h"

namespace tirnel::hotkey {

settings::Bindings default_bindings() { return {}; }

}  // namespace tirnel::hotkey
