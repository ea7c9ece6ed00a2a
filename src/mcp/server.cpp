#include "mcp/server.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <new>
#include <optional>
#include <streambuf>

#include "json/reader.h"
#include "json/text_tree.h"
#include "json/writer.h"
#include "mcp/protocol.h"
#include "text/text.h"
#include "text/utf8.h"

namespace tirnel::mcp {
namespace {

// Lines longer than any request needs are refused unread: a line is held whole while it is
// parsed, and its tree takes many times its size.
constexpr std::size_t kMaxLineBytes = std::size_t{4} << 20;

enum class LineRead { Line, TooLong, End };

// The next line without its line feed into `line`, holding at most kMaxLineBytes + 1 of it:
// the rest of a longer line is read past.
LineRead read_line(std::istream& in, std::string& line) {
  line.clear();
  std::streambuf& buffer = *in.rdbuf();
  bool read_any = false;
  for (int c = buffer.sbumpc(); c != std::char_traits<char>::eof(); c = buffer.sbumpc()) {
    read_any = true;
    if (c == '\n') break;
    if (line.size() <= kMaxLineBytes) line.push_back(static_cast<char>(c));
  }
  if (!read_any) {
    in.setstate(std::ios::eofbit);
    return LineRead::End;
  }
  return line.size() > kMaxLineBytes ? LineRead::TooLong : LineRead::Line;
}

// An integer id beyond what 64 bits hold reads as a double, which would write other digits:
// its text as it came, for the reply.
std::optional<std::string> long_integer_id(std::string_view line, const nlohmann::json& message) {
  const auto id = message.find("id");
  if (id == message.end() || !id->is_number_float()) return std::nullopt;
  const std::optional<std::string_view> token = tirnel::json::detail::member_text(line, "id");
  if (!token || token->find_first_of(".eE") != std::string_view::npos) return std::nullopt;
  return std::string(*token);
}

// The line's one JSON value; none when it is no JSON, holds more values than a line may, or
// its parse runs out of memory.
std::optional<nlohmann::json> parse_message(std::string_view line) {
  // Counted first: a tree that cannot be built is also one that cannot always be destroyed,
  // as the JSON library allocates while it frees a large value.
  if (tirnel::json::detail::value_count(line) > kMaxLineValues) return std::nullopt;
  try {
    // The strict reader takes the whole line (a NUL byte included) and refuses nesting
    // deeper than any request needs.
    auto message = tirnel::json::parse(line);
    if (message) return std::move(*message);
  } catch (const std::bad_alloc&) {
  }
  return std::nullopt;
}

// The reply as one line, its "id" written as `id_text` when given.
std::string reply_line(const nlohmann::json& reply, const std::optional<std::string>& id_text) {
  if (!id_text || !reply.contains("id")) return tirnel::json::dump(reply);
  std::string line = "{";
  for (const auto& [key, value] : reply.items()) {
    if (line.size() > 1) line += ',';
    line += tirnel::json::dump(nlohmann::json(key)) + ':' + (key == "id" ? *id_text : tirnel::json::dump(value));
  }
  return line + '}';
}

void write_reply(std::ostream& out, const std::string& reply) {
  out << reply << '\n';
  out.flush();
  // A client that went away must not stop the server before its input ends.
  out.clear();
}

// The JSON-RPC answer to a request whose handling threw; nothing for a notification.
std::optional<nlohmann::json> internal_error_reply(const nlohmann::json& message) {
  if (!message.is_object() || !message.contains("id")) return std::nullopt;
  return nlohmann::json{
      {"jsonrpc", "2.0"}, {"id", message["id"]}, {"error", {{"code", -32603}, {"message", "Internal error"}}}};
}

}  // namespace

std::optional<std::filesystem::path> notes_folder_from_args(const std::vector<std::string>& args,
                                                            const std::optional<std::filesystem::path>& data_folder) {
  const auto data = std::find(args.begin(), args.end(), "--data");
  if (data != args.end() && data + 1 != args.end()) return std::filesystem::path(*(data + 1)) / "notes";
  if (!data_folder) return std::nullopt;
  return *data_folder / "notes";
}

void serve(std::istream& in, std::ostream& out, const std::filesystem::path& notes_folder) {
  std::string line;
  for (LineRead read = read_line(in, line); read != LineRead::End; read = read_line(in, line)) {
    if (read == LineRead::TooLong) {
      write_reply(out, tirnel::json::dump(parse_error_reply()));
      continue;
    }
    if (!text::is_valid_utf8(line)) return;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (text::trim(line).empty()) continue;
    const std::optional<nlohmann::json> message = parse_message(line);
    if (!message) {
      write_reply(out, tirnel::json::dump(parse_error_reply()));
      continue;
    }
    std::optional<nlohmann::json> reply;
    try {
      reply = handle_mcp_request(notes_folder, *message);
    } catch (...) {
      // One call that fails (a note file past what memory holds) must not end the server.
      reply = internal_error_reply(*message);
    }
    if (reply) write_reply(out, reply_line(*reply, long_integer_id(line, *message)));
  }
}

int run_mcp_server(const std::vector<std::string>& args, const std::optional<std::filesystem::path>& data_folder) {
  const std::optional<std::filesystem::path> notes_folder = notes_folder_from_args(args, data_folder);
  if (!notes_folder) {
    std::fputs("Tirnel: no data folder: neither HOME nor XDG_DATA_HOME is an absolute path, and no --data names one\n",
               stderr);
    return 1;
  }
  // A client that closed its end makes writes fail; that must not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  std::ios::sync_with_stdio(false);
  serve(std::cin, std::cout, *notes_folder);
  return 0;
}

}  // namespace tirnel::mcp
