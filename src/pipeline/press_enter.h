#pragma once
// A dictation that ends with the spoken "press enter": the text without it, and the flag
// that Enter is to be pressed after the paste.

#include <string>
#include <string_view>

namespace tirnel::pipeline {

struct PressEnter {
  std::string text;
  bool press_enter = false;

  bool operator==(const PressEnter&) const = default;
};

PressEnter strip_press_enter(std::string_view text);

}  // namespace tirnel::pipeline
