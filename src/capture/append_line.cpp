#include "capture/append_line.h"

#include <string>

#include "json/writer.h"
#include "runtime/line_file.h"

namespace tirnel::capture {

runtime::Result<void, runtime::Error> append_line(const std::filesystem::path& path, const json::Value& value) {
  std::string line = json::dump(value);
  line += '\n';
  return runtime::append_lines(path, line);
}

}  // namespace tirnel::capture
