#include "platform_linux/xdg_autostart.h"

#include <fstream>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "platform_linux/linux_program_paths.h"
#include "runtime/atomic_file.h"

namespace tirnel::platform_linux {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";

runtime::Result<std::string> exec_word(std::string_view word) {
  for (char c : word) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
      return runtime::fail(fmt::format("\"{}\" cannot be written in an autostart entry.", word));
  }
  std::string quoted;
  const bool needs_quotes = word.empty() || word.find_first_of(reserved) != std::string_view::npos;
  if (needs_quotes) quoted += '"';
  for (char c : word) {
    if (needs_quotes && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted += '\\';
    if (c == '%') quoted += '%';  // a lone % would start a field code
    quoted += c;
  }
  if (needs_quotes) quoted += '"';
  return quoted;
}

// The value escaping of the format comes on top of the quoting rules of Exec.
std::string escape_value(std::string_view value) {
  std::string escaped;
  for (char c : value) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

bool is_key(std::string_view line, std::string_view key, std::string_view value) {
  if (!line.starts_with(key)) return false;
  line.remove_prefix(key.size());
  while (line.starts_with(' ')) line.remove_prefix(1);
  if (!line.starts_with('=')) return false;
  line.remove_prefix(1);
  while (line.starts_with(' ')) line.remove_prefix(1);
  while (line.ends_with(' ') || line.ends_with('\r')) line.remove_suffix(1);
  return line == value;
}

}  // namespace

runtime::Result<std::string> desktop_exec_line(const fs::path& program, const std::vector<std::string>& args) {
  auto line = exec_word(program.string());
  if (!line) return line;
  std::string text = *line;
  for (const std::string& arg : args) {
    auto word = exec_word(arg);
    if (!word) return word;
    text += ' ' + *word;
  }
  return escape_value(text);
}

XdgAutostart::XdgAutostart(fs::path program, std::string file_name, std::string display_name)
    : program_(std::move(program)), file_name_(std::move(file_name)), display_name_(std::move(display_name)) {}

runtime::Result<fs::path> XdgAutostart::entry_path() const {
  if (const auto config_home = xdg_config_home()) return *config_home / "autostart" / file_name_;
  return runtime::fail(std::string("No configuration folder is known for autostart entries."));
}

runtime::Result<bool> XdgAutostart::entry_enabled() {
  auto path = entry_path();
  if (!path) return runtime::fail(path.take_error());
  std::error_code error;
  if (!fs::exists(*path, error)) {
    if (error) return runtime::fail(fmt::format("Couldn't read {}: {}.", path->string(), error.message()));
    return false;
  }
  std::ifstream in(*path);
  if (!in) return runtime::fail(fmt::format("Couldn't read {}.", path->string()));
  bool in_main_group = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with('[')) {
      in_main_group = line.starts_with("[Desktop Entry]");
      continue;
    }
    if (!in_main_group) continue;
    if (is_key(line, "Hidden", "true") || is_key(line, "X-GNOME-Autostart-enabled", "false")) return false;
  }
  return true;
}

runtime::Status XdgAutostart::enable_entry(const std::vector<std::string>& launch_args) {
  auto path = entry_path();
  if (!path) return runtime::fail(path.take_error());
  auto exec = desktop_exec_line(program_, launch_args);
  if (!exec) return runtime::fail(exec.take_error());
  std::error_code error;
  fs::create_directories(path->parent_path(), error);
  if (error) return runtime::fail(fmt::format("Couldn't create {}: {}.", path->parent_path().string(), error.message()));
  const std::string entry = fmt::format(
      "[Desktop Entry]\nType=Application\nName={}\nExec={}\nTerminal=false\nNoDisplay=true\n"
      "X-GNOME-Autostart-enabled=true\n",
      escape_value(display_name_), *exec);
  return runtime::write_file_atomically(*path, entry, 0644);
}

runtime::Status XdgAutostart::disable_entry() {
  auto path = entry_path();
  if (!path) return runtime::fail(path.take_error());
  std::error_code error;
  fs::remove(*path, error);
  if (error) return runtime::fail(fmt::format("Couldn't remove {}: {}.", path->string(), error.message()));
  return {};
}

runtime::Result<std::shared_ptr<platform::StartupTask>> XdgAutostart::startup_task(std::string_view) {
  return runtime::fail(std::string("This program has no package identity."));
}

runtime::Result<int> XdgAutostart::activation_kind() {
  return runtime::fail(std::string("This program has no package identity."));
}

}  // namespace tirnel::platform_linux
