#pragma once
// Start at login on a Linux desktop: an XDG autostart entry, a desktop entry file in
// $XDG_CONFIG_HOME/autostart (by default ~/.config/autostart) that the session starts at
// login. An entry marked Hidden, or switched off by the desktop's own setting, counts as
// off. A Linux program has no package identity and no startup task.

#include <filesystem>

#include "platform/start_at_login.h"

namespace tirnel::platform_linux {

class XdgAutostart final : public platform::StartAtLogin {
 public:
  // `program`: the absolute path the entry starts; `file_name`: the entry's file name.
  XdgAutostart(std::filesystem::path program, std::string file_name, std::string display_name);

  bool packaged() override { return false; }
  runtime::Result<bool> entry_enabled() override;
  runtime::Status enable_entry(const std::vector<std::string>& launch_args) override;
  runtime::Status disable_entry() override;
  runtime::Result<std::shared_ptr<platform::StartupTask>> startup_task(std::string_view id) override;
  runtime::Result<int> activation_kind() override;

  // Where the entry is for the current environment; an error when neither
  // $XDG_CONFIG_HOME (absolute) nor $HOME names a folder.
  runtime::Result<std::filesystem::path> entry_path() const;

 private:
  std::filesystem::path program_;
  std::string file_name_;
  std::string display_name_;
};

// The Exec value of a desktop entry that runs `program` with `args`: each word quoted
// where it needs it and escaped as the desktop entry format asks. An error for a word
// with a control character, which the format cannot carry.
runtime::Result<std::string> desktop_exec_line(const std::filesystem::path& program,
                                               const std::vector<std::string>& args);

}  // namespace tirnel::platform_linux
