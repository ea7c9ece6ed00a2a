#pragma once
// What a live streaming session reports while the user speaks, one value at a time.

#include <string>
#include <variant>

namespace tirnel::audio {

namespace feedback {
struct Level {
  float value = 0;  // 0 to 1, the loudness of one incoming block
};
struct Text {
  std::string text;  // the live transcript so far
};
}  // namespace feedback

using ListenFeedback = std::variant<feedback::Level, feedback::Text>;

}  // namespace tirnel::audio
