#pragma once
// Appending one JSON line to a capture file, as runtime::append_lines appends: each writer
// opens the file on its own, and each line goes out in one append under the file's lock and
// is synced, so lines from several threads never interleave and a crash can cut at most the
// line being written.

#include <filesystem>

#include "json/node.h"
#include "runtime/error.h"

namespace tirnel::capture {

// Writes `value` as compact JSON and a line feed at the end of the file, creating the file
// and its folder (owner-only) when missing. Error: what failed, with the system's reason as
// its cause.
runtime::Result<void, runtime::Error> append_line(const std::filesystem::path& path, const json::Value& value);

}  // namespace tirnel::capture
