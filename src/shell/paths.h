#pragma once
// The folders the application uses on this desktop.

#include <filesystem>
#include <optional>
#include <string_view>

#include "runtime/error.h"

namespace tirnel::shell {

class App;

// $XDG_DATA_HOME/<identifier>, by default ~/.local/share/<identifier>; none when neither
// variable holds an absolute path (no shared folder may stand in for the user's own).
std::optional<std::filesystem::path> app_data_folder(std::string_view identifier);
// The running application's data folder, from its identifier: the setup step refuses to
// start without one.
std::filesystem::path app_data_folder(const App& app);

// Where the running instance listens for later launches: <identifier>.sock in
// $XDG_RUNTIME_DIR, or, without one, in a folder of /tmp that only this user may enter.
runtime::Result<std::filesystem::path, runtime::Error> instance_socket_path(std::string_view identifier);

}  // namespace tirnel::shell
