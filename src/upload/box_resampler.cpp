#include "upload/box_resampler.h"

#include <algorithm>
#include <cmath>

namespace tirnel::upload {

BoxResampler box_resampler(std::uint32_t source_rate) {
  return BoxResampler{.pending = {}, .step = source_rate / output_rate, .produced = 0, .consumed = 0};
}

std::vector<float> mix_to_mono(std::span<const float> interleaved, std::size_t channels) {
  if (channels == 0) return {};
  std::vector<float> mono;
  mono.reserve(interleaved.size() / channels);
  const float count = static_cast<float>(channels);
  for (std::size_t frame = 0; frame + channels <= interleaved.size(); frame += channels) {
    float sum = 0.0f;
    for (std::size_t channel = 0; channel < channels; ++channel) sum += interleaved[frame + channel];
    mono.push_back(sum / count);
  }
  return mono;
}

void resample_to_16k(BoxResampler& resampler, std::span<const float> mono, Block& block, std::size_t most) {
  std::vector<float>& pending = resampler.pending;
  pending.insert(pending.end(), mono.begin(), mono.end());
  const std::uint64_t available = resampler.consumed + pending.size();
  std::uint64_t first = 0;
  for (;;) {
    first = static_cast<std::uint64_t>(static_cast<double>(resampler.produced) * resampler.step);
    const std::uint64_t end =
        std::max(static_cast<std::uint64_t>(static_cast<double>(resampler.produced + 1) * resampler.step), first + 1);
    if (end > available || block.size() >= most) break;
    float sum = 0.0f;
    for (std::uint64_t i = first; i < end; ++i) sum += pending[i - resampler.consumed];
    const float mean = std::clamp(sum / static_cast<float>(end - first), -1.0f, 1.0f);
    // A decoded file may hold NaN, which no clamp catches and no conversion to 16 bits takes.
    block.push_back(std::isnan(mean) ? 0 : static_cast<std::int16_t>(std::trunc(mean * 32767.0f)));
    ++resampler.produced;
  }
  const std::uint64_t drop = std::min(available, first) - resampler.consumed;
  pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(drop));
  resampler.consumed += drop;
}

}  // namespace tirnel::upload
