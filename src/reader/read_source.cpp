#include "reader/read_source.h"

#include "state/dictation_flags.h"
#include "state/read_aloud_state.h"

namespace tirnel::reader {

void grow_buffer(std::deque<float>& queue, std::string_view bytes) {
  for (std::size_t at = 0; at + 1 < bytes.size(); at += 2) {
    const auto low = static_cast<std::uint8_t>(bytes[at]);
    const auto high = static_cast<std::uint8_t>(bytes[at + 1]);
    const auto sample = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
    queue.push_back(static_cast<float>(sample) / 32768.0f);
  }
}

float next_sample(ReadSource& source) {
  if (state::read_paused().load() || state::listening().load()) return 0.0f;
  if (state::read_generation().load() != source.generation) return 0.0f;
  std::lock_guard lock(source.buffer->mutex);
  std::deque<float>& queue = source.buffer->samples;
  if (queue.size() < 2) return 0.0f;
  const float a = queue[0];
  const float b = queue[1];
  const auto t = static_cast<float>(source.position);
  source.position += source.step;
  while (source.position >= 1.0 && queue.size() > 1) {
    queue.pop_front();
    source.position -= 1.0;
  }
  return a + (b - a) * t;
}

}  // namespace tirnel::reader
