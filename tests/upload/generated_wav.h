#pragma once
// A 16-bit PCM WAV recording made up as it is read, so that a test can state any length
// (hours) without a file, count what the decoder read, and make reading fail at a point.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

#include "upload/byte_source.h"

namespace tirnel::testing {

struct GeneratedWavShape {
  std::uint32_t rate = 48000;
  std::uint16_t channels = 1;
  std::uint64_t frames = 0;
  std::int16_t sample = 0;                  // every sample of every channel
  std::optional<std::uint64_t> fail_from;  // reading at or past this byte fails
};

// What the decoder did with the source, kept after the source is handed over.
struct SourceReads {
  std::uint64_t bytes = 0;
};

class GeneratedWav final : public upload::ByteSource {
 public:
  static constexpr std::uint64_t header_bytes = 44;

  GeneratedWav(GeneratedWavShape shape, std::shared_ptr<SourceReads> reads) : shape_(shape), reads_(std::move(reads)) {
    const std::uint32_t block = shape.channels * 2u;
    const auto data = static_cast<std::uint32_t>(shape.frames * block);
    put(0, "RIFF");
    put32(4, 36 + data);
    put(8, "WAVEfmt ");
    put32(16, 16);
    put16(20, 1);
    put16(22, shape.channels);
    put32(24, shape.rate);
    put32(28, shape.rate * block);
    put16(32, static_cast<std::uint16_t>(block));
    put16(34, 16);
    put(36, "data");
    put32(40, data);
    size_ = header_bytes + data;
  }

  std::optional<std::size_t> read(std::span<std::byte> buffer) override {
    if (shape_.fail_from && position_ >= *shape_.fail_from && position_ < size_) return std::nullopt;
    std::uint64_t end = std::min<std::uint64_t>(size_, position_ + buffer.size());
    if (shape_.fail_from && position_ < *shape_.fail_from) end = std::min(end, *shape_.fail_from);
    for (std::uint64_t at = position_; at < end; ++at) buffer[at - position_] = byte_at(at);
    const std::size_t count = end > position_ ? end - position_ : 0;
    position_ += count;
    reads_->bytes += count;
    return count;
  }

  bool seek(std::uint64_t position) override {
    position_ = position;
    return true;
  }

  std::uint64_t size() const override { return size_; }

 private:
  std::byte byte_at(std::uint64_t at) const {
    if (at < header_bytes) return header_[at];
    const auto sample = static_cast<std::uint16_t>(shape_.sample);
    return std::byte((at - header_bytes) % 2 == 0 ? sample & 0xff : sample >> 8);
  }
  void put(std::size_t at, const char* text) { std::memcpy(header_.data() + at, text, std::strlen(text)); }
  void put16(std::size_t at, std::uint16_t value) {
    header_[at] = std::byte(value & 0xff);
    header_[at + 1] = std::byte(value >> 8);
  }
  void put32(std::size_t at, std::uint32_t value) {
    put16(at, static_cast<std::uint16_t>(value & 0xffff));
    put16(at + 2, static_cast<std::uint16_t>(value >> 16));
  }

  GeneratedWavShape shape_;
  std::shared_ptr<SourceReads> reads_;
  std::array<std::byte, header_bytes> header_{};
  std::uint64_t size_ = 0;
  std::uint64_t position_ = 0;
};

inline std::unique_ptr<upload::ByteSource> generated_wav(GeneratedWavShape shape,
                                                         std::shared_ptr<SourceReads> reads = std::make_shared<SourceReads>()) {
  return std::make_unique<GeneratedWav>(shape, std::move(reads));
}

}  // namespace tirnel::testing
