#include "capture/wav.h"

#include <limits>

#include <fmt/format.h>

namespace tirnel::capture {
namespace {

constexpr std::size_t header_size = 44;

void put_u16(std::string& out, std::uint16_t value) {
  out += static_cast<char>(value & 0xff);
  out += static_cast<char>(value >> 8);
}

void put_u32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xff);
}

}  // namespace

runtime::Result<std::string, runtime::Error> wav_file(std::span<const std::int16_t> samples, std::uint32_t sample_rate) {
  if (sample_rate == 0) return runtime::fail(runtime::Error("the recording has no sample rate"));
  // The RIFF size (36 + data) and the byte rate must both fit their 32-bit fields.
  constexpr std::uint64_t max_data = std::numeric_limits<std::uint32_t>::max() - 36;
  const std::uint64_t data_bytes = 2 * static_cast<std::uint64_t>(samples.size());
  if (data_bytes > max_data || sample_rate > std::numeric_limits<std::uint32_t>::max() / 2) {
    return runtime::fail(runtime::Error(fmt::format("{} samples at {} Hz do not fit a WAV file", samples.size(), sample_rate)));
  }
  const auto data_size = static_cast<std::uint32_t>(data_bytes);
  std::string out;
  out.reserve(header_size + data_size);
  out += "RIFF";
  put_u32(out, 36 + data_size);
  out += "WAVEfmt ";
  put_u32(out, 16);  // format chunk size
  put_u16(out, 1);   // PCM
  put_u16(out, 1);   // channels
  put_u32(out, sample_rate);
  put_u32(out, sample_rate * 2);  // bytes per second
  put_u16(out, 2);                // bytes per frame
  put_u16(out, 16);               // bits per sample
  out += "data";
  put_u32(out, data_size);
  for (const std::int16_t sample : samples) put_u16(out, static_cast<std::uint16_t>(sample));
  return out;
}

}  // namespace tirnel::capture
