#include "json/text_tree.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace tirnel::json::detail {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

struct Position {
  std::size_t line;
  std::size_t column;
};

// Line (from 1) and column of the place after `index` bytes: the column counts the bytes
// of its line up to there, so a line feed just read starts the next line at column 0.
Position position_of(std::string_view text, std::size_t index) {
  const std::string_view before = text.substr(0, index);
  const std::size_t last_break = before.rfind('\n');
  const std::size_t line_start = last_break == std::string_view::npos ? 0 : last_break + 1;
  const auto line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.begin() + line_start, '\n'));
  return {line, index - line_start};
}

// Builds the tree from the parser's events. An event arrives once its token has been
// read whole, so the token's place is found by scanning on from the end of the last one:
// only blanks, commas and colons can stand between two tokens of a well-formed text.
// Without `build` it only follows the text to word its failure, and keeps nothing of it.
class TreeBuilder {
 public:
  TreeBuilder(std::string_view text, bool build) : text_(text), build_(build) {}

  bool null() { return scalar(Kind::Null, cursor_start() + 4); }
  bool boolean(bool value) {
    const std::size_t start = cursor_start();
    TextNode& node = add(Kind::Bool, start, start + (value ? 4 : 5));
    node.boolean = value;
    return true;
  }
  bool number_integer(std::int64_t value) {
    TextNode& node = add_number(Kind::Signed);
    node.signed_value = value;
    return true;
  }
  bool number_unsigned(std::uint64_t value) {
    TextNode& node = add_number(Kind::Unsigned);
    node.unsigned_value = value;
    return true;
  }
  bool number_float(double value, const std::string&) {
    const std::size_t start = cursor_start();
    const std::size_t end = number_end(start);
    if (!std::isfinite(value)) return fail("number out of range", end);
    TextNode& node = add(Kind::Float, start, end);
    node.float_value = value;
    return true;
  }
  bool string(std::string& value) {
    const std::size_t start = cursor_start();
    TextNode& node = add(Kind::String, start, string_end(start));
    node.text = std::move(value);
    return true;
  }
  bool binary(nlohmann::json::binary_t&) { return true; }

  bool start_object(std::size_t) { return open(Kind::Object); }
  bool start_array(std::size_t) { return open(Kind::Array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(std::string& key) {
    cursor_ = string_end(cursor_start());
    if (build_) {
      TextNode& object = *open_.back().node;
      object.keys.push_back(std::move(key));
      object.key_ends.push_back(cursor_);
    }
    last_ = Last::Key;
    return true;
  }

  bool parse_error(std::size_t position, const std::string& last_token, const nlohmann::detail::exception& error) {
    if (!failure_) failure_ = syntax_message(position, last_token, error.what());
    return false;
  }

  std::optional<std::string>& failure() { return failure_; }
  TextNode& root() { return root_; }

 private:
  std::size_t cursor_start() const {
    std::size_t offset = cursor_;
    while (offset < text_.size() && (is_blank(text_[offset]) || text_[offset] == ',' || text_[offset] == ':')) ++offset;
    return offset;
  }

  std::size_t string_end(std::size_t start) const {
    std::size_t offset = start + 1;
    while (offset < text_.size() && text_[offset] != '"') offset += text_[offset] == '\\' ? 2 : 1;
    return std::min(offset + 1, text_.size());
  }

  // The end of the number token at `start`, by the JSON grammar:
  // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
  std::size_t number_end(std::size_t start) const {
    std::size_t offset = start;
    const auto digit = [&] { return offset < text_.size() && text_[offset] >= '0' && text_[offset] <= '9'; };
    const auto at = [&](std::string_view chars) {
      return offset < text_.size() && chars.find(text_[offset]) != std::string_view::npos;
    };
    if (at("-")) ++offset;
    if (at("0")) {
      ++offset;
    } else {
      while (digit()) ++offset;
    }
    if (at(".")) {
      ++offset;
      while (digit()) ++offset;
    }
    if (at("eE")) {
      ++offset;
      if (at("+-")) ++offset;
      while (digit()) ++offset;
    }
    return offset;
  }

  TextNode& add_number(Kind kind) {
    const std::size_t start = cursor_start();
    return add(kind, start, number_end(start));
  }

  bool scalar(Kind kind, std::size_t end) {
    add(kind, cursor_start(), end);
    return true;
  }

  // Without `build`, every value is written over the root and dropped there.
  TextNode& add(Kind kind, std::size_t start, std::size_t end) {
    TextNode* node = &root_;
    if (build_ && !open_.empty()) {
      open_.back().node->items.emplace_back();
      node = &open_.back().node->items.back();
    }
    node->kind = kind;
    node->start = start;
    node->end = end;
    cursor_ = end;
    last_ = Last::Value;
    return *node;
  }

  bool open(Kind kind) {
    const std::size_t start = cursor_start();
    if (open_.size() == max_depth) {
      failure_ = "recursion limit exceeded" + TextDoc{text_, {}}.suffix_after(start);
      return false;
    }
    TextNode& node = add(kind, start, start + 1);
    open_.push_back({&node, kind});
    last_ = Last::Open;
    return true;
  }

  bool close() {
    const std::size_t closing = cursor_start();
    open_.back().node->end = closing + 1;
    open_.pop_back();
    cursor_ = closing + 1;
    last_ = Last::Value;
    return true;
  }

  bool fail(std::string message, std::size_t consumed) {
    failure_ = message + TextDoc{text_, {}}.suffix_after(consumed);
    return false;
  }

  // Where the offending token starts: after the blanks and the one separator that may
  // follow what was read last.
  struct Place {
    std::size_t token;
    bool after_separator;
  };
  Place offending_place() const {
    std::size_t offset = skip_blanks(text_, cursor_);
    const bool separator = offset < text_.size() && ((text_[offset] == ':' && last_ == Last::Key) ||
                                                     (text_[offset] == ',' && last_ == Last::Value && !open_.empty()));
    if (separator) offset = skip_blanks(text_, offset + 1);
    return {offset, separator};
  }

  bool in_array() const { return !open_.empty() && open_.back().kind == Kind::Array; }

  // The parser's complaint restated in the reader's own words, with the place where the
  // text stopped making sense.
  std::string syntax_message(std::size_t position, const std::string& last_token, std::string_view what) const {
    const TextDoc doc{text_, {}};
    const bool at_end = position > text_.size();
    const auto says = [&](std::string_view words) { return what.find(words) != std::string_view::npos; };
    if (says("invalid string")) {
      if (at_end) return "EOF while parsing a string" + doc.suffix_at(text_.size());
      std::string_view message = "invalid escape";
      if (says("control character")) {
        message = "control character (\\u0000-\\u001F) found while parsing a string";
      } else if (says("UTF-8") || says("surrogate")) {
        message = "invalid unicode code point";
      }
      return std::string(message) + doc.suffix_at(position);
    }
    if (says("number overflow")) return "number out of range" + doc.suffix_at(position);
    if (says("invalid number") || says("invalid literal")) {
      if (at_end) return "EOF while parsing a value" + doc.suffix_at(text_.size());
      if (says("invalid number")) return "invalid number" + doc.suffix_at(position);
      const bool ident = last_token.size() > 1 && std::string_view("tfn").find(last_token.front()) != std::string_view::npos;
      return std::string(ident ? "expected ident" : "expected value") + doc.suffix_at(position);
    }
    const Place place = offending_place();
    if (at_end || place.token >= text_.size()) return eof_message(place) + doc.suffix_at(text_.size());
    return structure_message(place) + doc.suffix_after(place.token);
  }

  // What was being read when the text ran out.
  std::string eof_message(Place place) const {
    switch (last_) {
      case Last::Nothing: return "EOF while parsing a value";
      case Last::Open: return in_array() ? "EOF while parsing a list" : "EOF while parsing an object";
      case Last::Key: return place.after_separator ? "EOF while parsing a value" : "EOF while parsing an object";
      case Last::Value: break;
    }
    if (place.after_separator) return "EOF while parsing a value";
    return in_array() ? "EOF while parsing a list" : "EOF while parsing an object";
  }

  // A token that may not stand where it does, told by what came before it.
  std::string structure_message(Place place) const {
    const char token = text_[place.token];
    switch (last_) {
      case Last::Nothing: return "expected value";
      case Last::Open: return in_array() ? "expected value" : "key must be a string";
      case Last::Key: return place.after_separator ? "expected value" : "expected `:`";
      case Last::Value: break;
    }
    if (place.after_separator) {
      if (token == (in_array() ? ']' : '}')) return "trailing comma";
      return in_array() ? "expected value" : "key must be a string";
    }
    return in_array() ? "expected `,` or `]`" : "expected `,` or `}`";
  }

  enum class Last { Nothing, Open, Key, Value };

  // An array or object still open; its node is the root's stand-in when nothing is built.
  struct Open {
    TextNode* node;
    Kind kind;
  };

  std::string_view text_;
  const bool build_;
  TextNode root_;
  std::vector<Open> open_;
  std::size_t cursor_ = 0;
  Last last_ = Last::Nothing;
  std::optional<std::string> failure_;
};

}  // namespace

std::size_t skip_blanks(std::string_view text, std::size_t offset) {
  while (offset < text.size() && is_blank(text[offset])) ++offset;
  return offset;
}

std::string TextDoc::suffix_after(std::size_t consumed) const {
  return suffix_at(std::min(text.size(), consumed + 1));
}

std::string TextDoc::suffix_at(std::size_t index) const {
  const Position position = position_of(text, index);
  return fmt::format(" at line {} column {}", position.line, position.column);
}

namespace {

// Above this size a text is followed once before its tree is built.
constexpr std::size_t kFollowedFirst = std::size_t{1} << 20;

// The failure of `builder`'s text, none when it parses.
std::optional<std::string> run(TreeBuilder& builder, std::string_view text) {
  const bool parsed = nlohmann::json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
                                                /*strict=*/false);
  if (parsed && !builder.failure()) return std::nullopt;
  return builder.failure().value_or("expected value" + TextDoc{text, {}}.suffix_at(0));
}

}  // namespace

runtime::Result<TextDoc> parse_text(std::string_view text) {
  // The parser would skip a byte-order mark; a stored record must not start with one.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return runtime::fail("expected value" + TextDoc{text, {}}.suffix_at(1));
  // A large text is first followed by a pass that keeps nothing, which words its failure: a
  // tree of all that comes before a fault near its end costs many times its size. A small
  // one is built at once, as nearly every record is.
  if (text.size() > kFollowedFirst) {
    TreeBuilder follower(text, /*build=*/false);
    if (auto failure = run(follower, text)) return runtime::fail(std::move(*failure));
  }
  TreeBuilder builder(text, /*build=*/true);
  if (auto failure = run(builder, text)) return runtime::fail(std::move(*failure));
  return TextDoc{text, std::move(builder.root())};
}

namespace {

// Calls `visit(offset)` for each bracket, brace, comma and colon of `text` from `offset` on
// that stands outside a string, until `visit` returns false. Only strings are followed, so
// that a text that is not valid JSON (or not UTF-8) is still walked to its end.
template <class Visit>
void for_each_structural(std::string_view text, std::size_t offset, Visit&& visit) {
  bool in_string = false;
  for (; offset < text.size(); ++offset) {
    const char c = text[offset];
    if (in_string) {
      if (c == '\\') {
        ++offset;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{' || c == ']' || c == '}' || c == ',' || c == ':') {
      if (!visit(offset)) return;
    }
  }
}

// Calls `visit(part)` with what lies between each two top-level commas of the array or
// object that `text` begins with (`open` its bracket), as it stands; false when `text` does
// not begin with `open`. A part that is not valid JSON still ends at its comma, so the
// parts after it are found; a text cut short keeps the parts before the cut.
template <class Visit>
bool for_each_top_level_part(std::string_view text, char open, Visit&& visit) {
  std::size_t offset = skip_blanks(text, 0);
  if (offset == text.size() || text[offset] != open) return false;
  const char close = open == '[' ? ']' : '}';
  std::size_t start = offset + 1;
  auto add = [&](std::size_t end) {
    if (skip_blanks(text, start) < end) visit(text.substr(start, end - start));
  };
  std::size_t depth = 0;
  bool closed = false;
  for_each_structural(text, start, [&](std::size_t at) {
    const char c = text[at];
    if (c == '[' || c == '{') {
      ++depth;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    } else if (c == close) {
      add(at);
      closed = true;
    } else if (c == ',' && depth == 0) {
      add(at);
      start = at + 1;
    }
    return !closed;
  });
  if (!closed) add(text.size());  // cut short: the reader decides whether the last part is whole
  return true;
}

std::vector<std::string_view> top_level_parts(std::string_view text, char open) {
  std::vector<std::string_view> parts;
  for_each_top_level_part(text, open, [&](std::string_view part) { parts.push_back(part); });
  return parts;
}

// The end of the string token that begins at `start`.
std::size_t string_end(std::string_view text, std::size_t start) {
  for (std::size_t offset = start + 1; offset < text.size(); ++offset) {
    if (text[offset] == '\\') {
      ++offset;
    } else if (text[offset] == '"') {
      return offset + 1;
    }
  }
  return text.size();
}

}  // namespace

std::vector<std::string_view> array_element_texts(std::string_view text) { return top_level_parts(text, '['); }

std::optional<std::size_t> member_count(std::string_view text) {
  std::size_t count = 0;
  if (!for_each_top_level_part(text, '{', [&](std::string_view) { ++count; })) return std::nullopt;
  return count;
}

std::size_t value_count(std::string_view text) {
  std::size_t count = 1;
  for_each_structural(text, 0, [&](std::size_t at) {
    // Every value but the first follows an opening bracket, a comma or a colon, and so
    // does every key.
    if (text[at] != ']' && text[at] != '}') ++count;
    return true;
  });
  return count;
}

std::optional<std::string_view> member_text(std::string_view text, std::string_view key) {
  std::optional<std::string_view> found;
  for (std::string_view member : top_level_parts(text, '{')) {
    const std::size_t key_start = skip_blanks(member, 0);
    if (key_start == member.size() || member[key_start] != '"') continue;
    const std::size_t key_end = string_end(member, key_start);
    const std::string_view written = member.substr(key_start, key_end - key_start);
    // Only a key written with escapes needs reading to compare.
    const bool same = written.find('\\') == std::string_view::npos
                          ? written.substr(1, written.size() - 2) == key
                          : [&] {
                              auto read = parse_text(written);
                              return read && read->root.kind == Kind::String && read->root.text == key;
                            }();
    if (!same) continue;
    const std::size_t colon = skip_blanks(member, key_end);
    if (colon == member.size() || member[colon] != ':') continue;
    const std::size_t value_start = skip_blanks(member, colon + 1);
    std::size_t value_end = member.size();
    while (value_end > value_start && is_blank(member[value_end - 1])) --value_end;
    found = member.substr(value_start, value_end - value_start);  // the last of repeated keys, as the reader keeps
  }
  return found;
}

}  // namespace tirnel::json::detail
