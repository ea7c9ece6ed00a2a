#pragma once
// Reading the files of a model's folder. A failure's sentence is shown to the user: it names the
// model (its folder's name) and the file, and what is wrong; where this PC keeps the file goes
// to the log, once.

#include <filesystem>
#include <string>
#include <string_view>

#include "runtime/error.h"

namespace tirnel::local {

// The whole file.
runtime::Result<std::string> read_model_file(const std::filesystem::path& path);

// The sentence for the file at `path`, which `what_went_wrong` follows ("could not be opened:
// Permission denied"), after logging both the first time they come together.
runtime::Failure<std::string> model_file_failure(const std::filesystem::path& path, std::string_view what_went_wrong);

}  // namespace tirnel::local
