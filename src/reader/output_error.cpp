#include "reader/output_error.h"

#include <fmt/format.h>

#include "runtime/log.h"

namespace tirnel::reader {

void log_output_error(std::string_view error) { runtime::log(fmt::format("reading: output error {}", error)); }

}  // namespace tirnel::reader
