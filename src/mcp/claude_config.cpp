#include "mcp/claude_config.h"

#include <system_error>

#include "json/reader.h"
#include "json/writer.h"
#include "notes/note_files.h"
#include "platform/program_paths.h"
#include "runtime/atomic_file.h"
#include "runtime/files.h"
#include "text/utf8.h"

namespace tirnel::mcp {
namespace {

using tirnel::json::Kind;
using tirnel::json::detail::TextNode;

constexpr const char* kNoSettings = "Couldn't find Claude Desktop's settings.";
constexpr const char* kNotInstalled = "Claude Desktop isn't installed on this PC.";
constexpr const char* kUnreadable = "Claude Desktop's settings file couldn't be read, so it was left as is.";
constexpr const char* kKeptChanging =
    "Claude Desktop's settings kept changing while Tirnel was adding itself. Try again.";
constexpr int kAttempts = 3;
// The assistant's settings are a few KiB; a file past this is not one to rewrite.
constexpr std::size_t kMaxConfigSize = std::size_t{16} << 20;

nlohmann::json server_entry(const ServerCommand& server) { return {{"command", server.command}, {"args", server.args}}; }

std::string pretty(const nlohmann::json& value) { return tirnel::json::dump(value, tirnel::json::Layout::Pretty); }

std::optional<std::string> read_bytes(const std::filesystem::path& path) {
  auto content = runtime::read_file(path, kMaxConfigSize);
  if (!content) return std::nullopt;
  return std::move(content).value();
}

// The file's bytes; nothing when it does not exist; the system's error text when it
// exists but cannot be read, so that it is never replaced by a file without its content.
runtime::Result<std::optional<std::string>> read_existing(const std::filesystem::path& path) {
  auto content = runtime::read_file(path, kMaxConfigSize);
  if (content) return std::optional<std::string>(std::move(content).value());
  std::error_code error;
  const bool missing = !std::filesystem::exists(std::filesystem::symlink_status(path, error));
  if (missing) return std::optional<std::string>();
  return runtime::fail(content.error().sentence);
}

// The permissions the new file takes: the old file's, so that replacing it shares or hides it
// no more than before.
unsigned mode_for(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (error || !std::filesystem::exists(status)) return 0644;
  return static_cast<unsigned>(status.permissions() & std::filesystem::perms::mask);
}

runtime::Status write_backup(const std::filesystem::path& config, const std::string& bytes) {
  auto backup = config;
  backup.replace_extension("json.bak");
  return runtime::write_file_atomically(backup, bytes);
}

// A change to a text: the bytes from `from` to `to` give way to `text`.
struct Splice {
  std::size_t from;
  std::size_t to;
  std::string text;
};

// The index of the last member named `key` (the one readers keep), if any.
std::optional<std::size_t> last_member(const TextNode& object, std::string_view key) {
  for (std::size_t i = object.keys.size(); i-- > 0;) {
    if (object.keys[i] == key) return i;
  }
  return std::nullopt;
}

// How a member stands in its object: the blanks before its key, and what lies between
// the key and its value (": " mostly). A member put in copies them from its neighbour.
struct MemberLayout {
  std::string_view lead;
  std::string_view colon;
};

MemberLayout layout_of(std::string_view text, const TextNode& object, std::size_t index) {
  std::size_t from = object.start + 1;
  if (index > 0) from = tirnel::json::detail::skip_blanks(text, object.items[index - 1].end) + 1;  // past the comma
  const std::size_t key = tirnel::json::detail::skip_blanks(text, from);
  return {text.substr(from, key - from),
          text.substr(object.key_ends[index], object.items[index].start - object.key_ends[index])};
}

// `value` as written after `lead`: pretty, each line indented like the lead's last one,
// when the lead breaks the line; else on one line, like its neighbours.
std::string laid_out(const nlohmann::json& value, std::string_view lead) {
  const std::size_t line_break = lead.rfind('\n');
  if (line_break == std::string_view::npos) return tirnel::json::dump(value);
  const std::string indent(lead.substr(line_break + 1));
  std::string out;
  for (const char c : pretty(value)) {
    out += c;
    if (c == '\n') out += indent;
  }
  return out;
}

// Sets member `key` of `object`: the last one of that name takes `value`, else a member is
// added after the others, laid out like the last of them. An object without members is
// written anew, laid out as a value after `lead`.
Splice put_member(std::string_view text, const TextNode& object, const std::string& key, const nlohmann::json& value,
                  std::string_view lead) {
  if (const auto index = last_member(object, key)) {
    const TextNode& member = object.items[*index];
    return {member.start, member.end, laid_out(value, layout_of(text, object, *index).lead)};
  }
  if (object.items.empty()) return {object.start, object.end, laid_out({{key, value}}, lead)};
  const MemberLayout last = layout_of(text, object, object.items.size() - 1);
  const std::size_t end = object.items.back().end;
  return {end, end,
          "," + std::string(last.lead) + tirnel::json::dump(nlohmann::json(key)) + std::string(last.colon) +
              laid_out(value, last.lead)};
}

// The configuration with the server entry put in, or the unreadable-file sentence. Only
// the entry's own text changes: every other byte of the file stays as it was.
runtime::Result<std::string> updated_config(const std::optional<std::string>& bytes, const ServerCommand& server) {
  if (!bytes) return config_snippet(server);
  const auto doc = tirnel::json::parse_located(*bytes);
  if (!doc || doc->root.kind != Kind::Object) return runtime::fail(kUnreadable);
  const TextNode& root = doc->root;
  const auto servers = last_member(root, "mcpServers");
  const Splice splice =
      servers && root.items[*servers].kind == Kind::Object
          ? put_member(*bytes, root.items[*servers], "tirnel", server_entry(server), layout_of(*bytes, root, *servers).lead)
          : put_member(*bytes, root, "mcpServers", {{"tirnel", server_entry(server)}}, "\n");
  return bytes->substr(0, splice.from) + splice.text + bytes->substr(splice.to);
}

}  // namespace

runtime::Result<ServerCommand> server_command(const std::filesystem::path& data_folder) {
  auto program = platform::program_paths().executable();
  if (!program) return runtime::fail(program.error());
  return ServerCommand{text::to_valid_utf8(program->string()),
                       {"--mcp", "--data", text::to_valid_utf8(data_folder.string())}};
}

std::optional<std::filesystem::path> claude_config_path() {
  auto settings = platform::program_paths().settings_folder();
  if (!settings) return std::nullopt;
  return *settings / "Claude" / "claude_desktop_config.json";
}

std::string config_snippet(const ServerCommand& server) {
  return pretty({{"mcpServers", {{"tirnel", server_entry(server)}}}});
}

nlohmann::json setup_status(const ServerCommand& server, const std::optional<std::filesystem::path>& config) {
  bool installed = false;
  bool connected = false;
  if (config) {
    std::error_code ignored;
    installed = std::filesystem::is_directory(config->parent_path(), ignored);
    if (auto bytes = read_bytes(*config)) {
      const auto parsed = tirnel::json::parse(*bytes);
      const auto pointer = nlohmann::json::json_pointer("/mcpServers/tirnel/command");
      connected = parsed && parsed->contains(pointer) && (*parsed)[pointer].is_string() &&
                  (*parsed)[pointer].get<std::string>() == server.command;
    }
  }
  return {{"claudeInstalled", installed}, {"claudeConnected", connected}, {"snippet", config_snippet(server)}};
}

runtime::Status connect_claude(const ServerCommand& server, const std::optional<std::filesystem::path>& config) {
  if (!config || !config->has_parent_path()) return runtime::fail(kNoSettings);
  std::error_code ignored;
  if (!std::filesystem::is_directory(config->parent_path(), ignored)) return runtime::fail(kNotInstalled);

  // A configuration kept elsewhere behind a link stays there, and the link stays a link.
  std::error_code unresolved;
  auto target = std::filesystem::weakly_canonical(*config, unresolved);
  if (unresolved) target = *config;

  // Claude Desktop may write its file at any moment: the new file replaces it only
  // when what is there is still what was read, else the change is made again on it.
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    auto read = read_existing(*config);
    if (!read) return runtime::fail(read.error());
    const auto& before = *read;
    if (before) {
      if (auto backed_up = write_backup(*config, *before); !backed_up) return backed_up;
    }
    auto content = updated_config(before, server);
    if (!content) return runtime::fail(content.error());
    auto replaced = runtime::replace_file_if(
        target, *content, [&] { return read_bytes(target) == before; }, {.mode = mode_for(target)});
    if (!replaced) return runtime::fail(replaced.error());
    if (*replaced) return {};
  }
  return runtime::fail(kKeptChanging);
}

runtime::Result<nlohmann::json> mcp_setup(const std::filesystem::path& data_folder) {
  auto server = server_command(data_folder);
  if (!server) return runtime::fail(server.error());
  return setup_status(*server, claude_config_path());
}

runtime::Status mcp_connect_claude(const std::filesystem::path& data_folder) {
  auto server = server_command(data_folder);
  if (!server) return runtime::fail(server.error());
  return connect_claude(*server, claude_config_path());
}

}  // namespace tirnel::mcp
