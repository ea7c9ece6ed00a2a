#include "runtime/async_runtime.h"

#include "runtime/log.h"

namespace tirnel::runtime {

runtime::Runtime& async_runtime() {
  static runtime::Runtime* const shared = [] {
    auto* created = new runtime::Runtime();
    created->set_failure_handler([](const std::string& text) { log(text); });
    return created;
  }();
  return *shared;
}

}  // namespace tirnel::runtime
