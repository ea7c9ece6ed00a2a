#pragma once
// Where a file that a page downloads is saved: under the name the page suggests, made safe
// to use as one plain file name, and never over a file that is already there.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/error.h"

namespace tirnel::shell {

// The suggested name as one visible file name: only what follows its last slash or
// backslash, without control characters, leading dots or surrounding blanks, at most 200
// bytes; "download" when nothing is left.
std::string download_file_name(std::string_view suggested);

// Why a download was not saved, for the page to say in its language: `sentence` is English and
// a key of the interface's dictionaries, its {0} and {1} stand for `values` (paths, the
// system's own words), which are shown as they are.
struct DownloadFailure {
  std::string sentence;
  std::vector<std::string> values;

  // The sentence with its values in place, as the log says it.
  std::string text() const;
};

// Creates an empty file named `name` in `folder` (made when missing), or, when that name is
// taken, "stem (1).ext", "stem (2).ext" and so on, and gives its path: the download then
// fills the file it owns, and a file of the same name that appears meanwhile is not touched.
runtime::Result<std::filesystem::path, DownloadFailure> reserve_download_file(const std::filesystem::path& folder,
                                                                              std::string_view name);

}  // namespace tirnel::shell
