#include "mcp/server.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <new>
#include <optional>
#include <streambuf>
#include <string_view>

#include "json/reader.h"
#include "json/release.h"
#include "json/text_tree.h"
#include "mcp/protocol.h"
#include "text/text.h"
#include "text/utf8.h"

namespace tirnel::mcp {
namespace {

// Lines longer than any request needs are refused unread: a line is held whole while it is
// parsed, and its tree takes many times its size.
constexpr std::size_t kMaxLineBytes = std::size_t{4} << 20;

// Memory kept back while serving, a part of it given up at each allocation that fails: what
// unwinds from it can then still free what it held (the JSON library allocates while it frees,
// and a destructor that throws ends the process). In parts, as a request may meet more than
// one failure that is caught on its way (a note file that cannot be read is skipped). Taken
// back after each request.
class MemoryReserve {
 public:
  MemoryReserve() : previous_(std::set_new_handler(&give_up)) { refill(); }
  MemoryReserve(const MemoryReserve&) = delete;
  MemoryReserve& operator=(const MemoryReserve&) = delete;
  ~MemoryReserve() {
    std::set_new_handler(previous_);
    for (auto& part : parts_) std::free(part.exchange(nullptr));
  }

  // Without a part while memory is still short; the next request tries again.
  void refill() {
    for (auto& part : parts_) {
      if (part.load()) continue;
      void* block = std::malloc(kPartBytes);
      if (!block) return;
      std::free(part.exchange(block));
    }
  }

 private:
  static constexpr std::size_t kPartBytes = std::size_t{1} << 20;

  static void give_up() {
    for (auto& part : parts_) {
      if (void* block = part.exchange(nullptr)) {
        std::free(block);
        break;
      }
    }
    throw std::bad_alloc();
  }

  static inline std::array<std::atomic<void*>, 8> parts_{};
  std::new_handler previous_;
};

enum class LineRead { Line, Unheld, End };

// The next line without its line feed into `line`, holding at most kMaxLineBytes + 1 of it:
// the rest of a longer line, or of one that memory cannot hold, is read past (Unheld).
LineRead read_line(std::istream& in, std::string& line) {
  line.clear();
  std::streambuf& buffer = *in.rdbuf();
  bool read_any = false;
  bool held = true;
  for (int c = buffer.sbumpc(); c != std::char_traits<char>::eof(); c = buffer.sbumpc()) {
    read_any = true;
    if (c == '\n') break;
    if (!held) continue;
    if (line.size() > kMaxLineBytes) {
      held = false;
      continue;
    }
    try {
      line.push_back(static_cast<char>(c));
    } catch (const std::bad_alloc&) {
      held = false;
    }
  }
  if (!read_any) {
    in.setstate(std::ios::eofbit);
    return LineRead::End;
  }
  return held ? LineRead::Line : LineRead::Unheld;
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

void write_reply(std::ostream& out, std::string_view reply) {
  out.write(reply.data(), static_cast<std::streamsize>(reply.size()));
  out.put('\n');
  out.flush();
  // A client that went away must not stop the server before its input ends.
  out.clear();
}

// The reply line to a parsed message, or nothing for a notification. Memory that runs short
// anywhere on the way (reading the notes, building the result, writing its line) answers the
// request with an error instead; everything the request held has been freed by then.
std::optional<std::string> reply_to(std::string_view line, const nlohmann::json& message,
                                    const std::filesystem::path& notes_folder) {
  std::optional<std::string> id_text;
  try {
    id_text = long_integer_id(line, message);
    return handle_mcp_request(notes_folder, message, id_text);
  } catch (...) {
    // One call that fails (a note file past what memory holds) must not end the server.
  }
  return internal_error_line(message, id_text);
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
  // Made before any line is read: these answers, given when memory runs short, allocate nothing.
  const std::string parse_error = parse_error_line();
  const std::string internal_error = *internal_error_line(nlohmann::json{{"id", nullptr}});
  MemoryReserve reserve;
  std::string line;
  for (LineRead read = read_line(in, line); read != LineRead::End; reserve.refill(), read = read_line(in, line)) {
    if (read == LineRead::Unheld) {
      write_reply(out, parse_error);
      continue;
    }
    if (!text::is_valid_utf8(line)) return;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (text::trim(line).empty()) continue;
    std::optional<nlohmann::json> message = parse_message(line);
    if (!message) {
      write_reply(out, parse_error);
      continue;
    }
    const tirnel::json::Released release_message(*message);
    try {
      const std::optional<std::string> reply = reply_to(line, *message, notes_folder);
      if (reply) write_reply(out, *reply);
    } catch (const std::bad_alloc&) {
      // Not even the error with the request's id could be written: it goes out without it.
      if (message->is_object() && message->contains("id")) write_reply(out, internal_error);
    }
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
