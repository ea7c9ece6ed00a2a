#include "task/key_names.h"

#include <charconv>
#include <string>
#include <utility>

#include "text/characters.h"
#include "text/text.h"

namespace tirnel::task {
namespace {

constexpr std::pair<std::string_view, std::uint16_t> named_keys[] = {
    {"up", 38},         {"down", 40},     {"left", 37},  {"right", 39},   {"home", 36},
    {"end", 35},        {"pageup", 33},   {"pagedown", 34}, {"tab", 9},   {"enter", 13},
    {"return", 13},     {"esc", 27},      {"escape", 27}, {"space", 32},  {"backspace", 8},
    {"delete", 46},     {"ctrl", 17},     {"control", 17}, {"shift", 16}, {"alt", 18},
    {"win", 91},
};

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

std::optional<std::uint16_t> parse_key_combo(std::string_view piece) {
  for (const auto& [name, code] : named_keys) {
    if (piece == name) return code;
  }
  if (piece.size() >= 2 && piece.front() == 'f') {
    const std::string_view digits = piece.substr(1);
    unsigned number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error == std::errc() && end == digits.data() + digits.size() && number >= 1 && number <= 12) {
      return static_cast<std::uint16_t>(111 + number);
    }
  }
  if (piece.size() == 1 && is_ascii_alnum(piece.front())) {
    const char c = piece.front();
    return static_cast<std::uint16_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  return std::nullopt;
}

std::optional<std::vector<std::uint16_t>> key_codes(const std::vector<std::string_view>& pieces) {
  std::vector<std::uint16_t> codes;
  for (std::string_view piece : pieces) {
    std::optional<std::uint16_t> code = parse_key_combo(piece);
    if (!code) return std::nullopt;
    codes.push_back(*code);
  }
  return codes;
}

std::optional<std::vector<std::uint16_t>> key_combo(std::string_view text) {
  const std::string lowered = text::to_lower(text);
  std::vector<std::string> trimmed;
  std::size_t start = 0;
  for (;;) {
    const std::size_t plus = lowered.find('+', start);
    trimmed.push_back(std::string(text::trim(std::string_view(lowered).substr(start, plus - start))));
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  return key_codes(std::vector<std::string_view>(trimmed.begin(), trimmed.end()));
}

}  // namespace tirnel::task
