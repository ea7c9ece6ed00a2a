#pragma once
// Appending one JSON line to a capture file. Each writer opens the file on its own, and each
// line goes out in one append under the file's lock and is synced, so lines from several
// threads never interleave and a crash can cut at most the line being written.

#include <filesystem>

#include "json/node.h"
#include "runtime/error.h"

namespace tirnel::capture {

// Creates the file's folder when missing (owner-only), opens the file for appending
// (created owner-only when missing), writes `value` as compact JSON and a line feed, and
// closes it. A file whose last line was cut short gets a line feed first, so that the new
// line stays whole. Error: what failed, with the system's reason as its cause.
runtime::Result<void, runtime::Error> append_line(const std::filesystem::path& path, const json::Value& value);

}  // namespace tirnel::capture
