#pragma once
// Replacing a whole file safely: the text goes to a temporary file in the same folder,
// which is then renamed over the target, so a write that stops half-way never leaves a
// damaged file behind (readers see the old content or the new, nothing in between).

#include <filesystem>
#include <string_view>

#include "runtime/error.h"

namespace tirnel::runtime {

// Writes `content` as the whole of the file at `path`, replacing any earlier file.
// The folder must exist; it is not created. On failure the earlier file is untouched
// and the error sentence names the file and the system's reason. The new file gets the
// permission bits `mode` (by default readable by the user only).
runtime::Status write_file_atomically(const std::filesystem::path& path, std::string_view content,
                                      unsigned mode = 0600);

}  // namespace tirnel::runtime
