#pragma once
// The WAV form of one capture's audio: RIFF/WAVE, PCM, one channel of 16-bit little-endian
// samples behind the 44-byte header.

#include <cstdint>
#include <span>
#include <string>

#include "runtime/error.h"

namespace tirnel::capture {

// The whole file. Fails when the samples do not fit the header's 32-bit sizes or the rate is 0.
runtime::Result<std::string, runtime::Error> wav_file(std::span<const std::int16_t> samples, std::uint32_t sample_rate);

}  // namespace tirnel::capture
